#pragma once

#include <windows.h>

BOOL GetLastWriteTimeOfFile(const wchar_t *path, FILETIME *time);
/* folder: the held handle of dst's own folder, checked by the caller; NULL when there is none. */
BOOL Copy(const wchar_t *src, const wchar_t *dst, HANDLE folder, HWND dialog);
BOOL Delete(const wchar_t *path);
BOOL Exec(const wchar_t *command, const wchar_t *dst, const wchar_t *parameters, BOOL no_exit_code, HWND dialog);
BOOL Shortcut(const wchar_t *shortcut, const wchar_t *dst, const wchar_t *file_name);
BOOL Log(const wchar_t *dst, const wchar_t *comment, const wchar_t *id);
/* folder, folder_path: the held handle and path of path's nearest existing folder, checked by the caller. */
BOOL Create(const wchar_t *path, HANDLE folder, const wchar_t *folder_path);
BOOL SetInstalled(const wchar_t *dst, const wchar_t *id);
