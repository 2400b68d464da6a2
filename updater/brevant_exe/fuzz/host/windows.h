/* Just enough of the platform for the installer's pure logic to build on the
   host, for fuzzing: the types and calls rules.cpp, list.cpp and
   profile_text.cpp use. Wide characters are the host's (32 bits). */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

typedef int BOOL;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef uint16_t WORD;
typedef long LONG;
typedef void *HWND;
typedef void *HANDLE;
typedef const char *LPCCH;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define WINAPI
#define CALLBACK
#define ZeroMemory(p, n) memset((p), 0, (n))

typedef struct _GUID {
    unsigned long Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} GUID;

typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME;

#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x8
#define WC_NO_BEST_FIT_CHARS 0x400
#define WC_ERR_INVALID_CHARS 0x80

/* CP_ACP is code page 932, as on the users' machines. */
int MultiByteToWideChar(UINT cp, DWORD flags, const char *in, int in_len, wchar_t *out, int out_len);
int WideCharToMultiByte(UINT cp, DWORD flags, const wchar_t *in, int in_len, char *out, int out_len,
                        const char *default_char, BOOL *used_default);
DWORD GetLastError(void);
void SetLastError(DWORD error);

static inline int _wcsicmp(const wchar_t *a, const wchar_t *b) { return wcscasecmp(a, b); }
static inline int _wcsnicmp(const wchar_t *a, const wchar_t *b, size_t n) { return wcsncasecmp(a, b, n); }
static inline double _wtof(const wchar_t *s) { return wcstod(s, NULL); }
static inline wchar_t *_wcsdup(const wchar_t *s) { return wcsdup(s); }
