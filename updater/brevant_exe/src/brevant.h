/* Brevant: installs one update package. Plain records, heap-allocated
   UTF-16 strings and doubly linked lists; functions return a success flag. */
#pragma once

#include <windows.h>

/* A doubly linked list of texts or of operations. */
typedef struct list_node {
    struct list_node *prev, *next;
    void *item;
} list_node;

typedef struct list {
    list_node *head, *tail;
    unsigned count;
} list;

void list_init(list *l);
BOOL list_append(list *l, void *item);
void *list_pop_front(list *l);
/* Frees the nodes; free_item, when given, frees each item. */
void list_clear(list *l, void (*free_item)(void *));

wchar_t *text_dup(const wchar_t *s); /* NULL when s is NULL or memory runs out */
void text_free(void *s);

enum op_type {
    OP_COPY = 1,
    OP_REMOVE = 2,
    OP_EXE = 4,
    OP_SHORTCUT = 5,
    OP_LOG = 6,
    OP_CREATE = 7,
    OP_EXE_NO_EXIT_CODE = 8
};

typedef struct install_op {
    wchar_t *arg;
    int type;
    wchar_t *extra; /* NULL when absent */
    wchar_t *base;  /* a shortcut's known folder, which its path must stay in; else NULL */
} install_op;

void op_free(void *op);

typedef struct install_info {
    wchar_t *id;
    wchar_t *kakunin;
    list targets;    /* of wchar_t* */
    list operations; /* of install_op* */
    wchar_t *install;
    wchar_t *success;
    wchar_t *post;
} install_info;

BOOL info_init(install_info *info);
void info_free(install_info *info);

enum run_flags { FLAG_AUTO = 1, FLAG_SILENT = 2 };

typedef struct install_run {
    install_info info;
    unsigned flags;
    wchar_t dst[MAX_PATH];     /* from the command line; empty when none */
    wchar_t src[MAX_PATH];     /* the installer's own folder */
    list destinations;         /* of wchar_t* */
} install_run;

enum result_code {
    RESULT_DECLINED = -1,
    RESULT_UPDATED = 0,
    RESULT_NO_MEMORY = 1,
    RESULT_INFO_FILE = 2,
    RESULT_NO_DESTINATION = 3,
    RESULT_OPERATION_FAILED = 4,
    RESULT_FILE_IN_USE = 5,
    RESULT_NOT_A_TARGET = 6,
    RESULT_NO_SPACE = 7
};
