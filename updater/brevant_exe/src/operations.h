#pragma once

#include <windows.h>

BOOL GetLastWriteTimeOfFile(const wchar_t *path, FILETIME *time);
BOOL SetLastWriteTimeOfFile(const wchar_t *path, const FILETIME *time);
BOOL Copy(const wchar_t *src, const wchar_t *dst, HWND dialog);
BOOL Delete(const wchar_t *path);
BOOL Exec(const wchar_t *command, const wchar_t *dst, const wchar_t *parameters, BOOL no_exit_code, HWND dialog);
BOOL Shortcut(const wchar_t *shortcut, const wchar_t *dst, const wchar_t *file_name);
BOOL Log(const wchar_t *dst, const wchar_t *comment, const wchar_t *id);
BOOL Create(const wchar_t *folder);
BOOL SetInstalled(const wchar_t *dst, const wchar_t *id);
