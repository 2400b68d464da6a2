/*
 * A doubly linked list of untyped items that keeps head, tail and count together, plus the
 * routines that free what an install_info owns. Items are appended at the tail and removed from
 * the front. list_clear hands each removed item to the given function, or to none when it is NULL.
 */
#include <stdlib.h>
#include <wchar.h>

#include "brevant.h"

void list_init(list *l) {
    l->head = l->tail = NULL;
    l->count = 0;
}

BOOL list_append(list *l, void *item) {
    list_node *n = (list_node *)calloc(1, sizeof(list_node));
    if (!n) return FALSE;
    n->item = item;
    n->prev = l->tail;
    if (l->tail) l->tail->next = n;
    else l->head = n;
    l->tail = n;
    l->count++;
    return TRUE;
}

void *list_pop_front(list *l) {
    list_node *n = l->head;
    if (!n) return NULL;
    void *item = n->item;
    l->head = n->next;
    if (l->head) l->head->prev = NULL;
    else l->tail = NULL;
    l->count--;
    free(n);
    return item;
}

void list_clear(list *l, void (*free_item)(void *)) {
    while (l->head) {
        void *item = list_pop_front(l);
        if (free_item) free_item(item);
    }
}

wchar_t *text_dup(const wchar_t *s) { return s ? _wcsdup(s) : NULL; }

void text_free(void *s) { free(s); }

void op_free(void *p) {
    install_op *op = (install_op *)p;
    if (!op) return;
    free(op->arg);
    free(op->extra);
    free(op->base);
    free(op);
}

BOOL info_init(install_info *info) {
    ZeroMemory(info, sizeof *info);
    list_init(&info->targets);
    list_init(&info->operations);
    return TRUE;
}

void info_free(install_info *info) {
    free(info->id);
    free(info->kakunin);
    free(info->install);
    free(info->success);
    free(info->post);
    list_clear(&info->targets, text_free);
    list_clear(&info->operations, op_free);
    // Zeroes the freed record again, so a second info_free finds only NULL pointers and empty
    // lists.
    info_init(info);
}
