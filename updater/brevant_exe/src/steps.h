/* The installer's steps that touch files, the registry, windows and processes. */
#pragma once

#include "brevant.h"

BOOL ReadInfoFile(const wchar_t *path, install_info *info, int user_type);
BOOL KnownFolder(const GUID *id, wchar_t (&path)[MAX_PATH]);

BOOL IsTarget(const wchar_t *folder, const list *targets);
/* Registry, install folder, then the user; adds to destinations. */
void GetDstPath(const list *targets, list *destinations, const wchar_t *install);

BOOL CheckFile(const list *destinations, const list *operations);
BOOL checkSpace(const list *destinations, const wchar_t *src);
LONGLONG getNecessarySpaceDir(const wchar_t *src, const wchar_t *dst);
ULONGLONG getFileSize(const wchar_t *path);
int GetUserType(void);

int StartProcess(const wchar_t *program);
BOOL WaitForProcessExit(HANDLE process, DWORD milliseconds, HWND window);

BOOL Update(const wchar_t *src, list *destinations, const list *operations, const wchar_t *id, BOOL silent);
