/* The update: every operation in every destination, with a progress dialog. */
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "brevant_log.h"
#include "operations.h"
#include "resolved_path.h"
#include "resource.h"
#include "rules.h"
#include "steps.h"

/* The two path texts: one line, the middle of a long path elided. */
static LRESULT CALLBACK path_text_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    WNDPROC previous = (WNDPROC)GetWindowLongPtrW(window, GWLP_USERDATA);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        wchar_t text[MAX_PATH * 2];
        GetWindowTextW(window, text, MAX_PATH * 2);
        RECT rc;
        GetClientRect(window, &rc);
        HFONT font = (HFONT)SendMessageW(GetParent(window), WM_GETFONT, 0, 0);
        HGDIOBJ old = font ? SelectObject(dc, font) : NULL;
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text, -1, &rc, DT_PATH_ELLIPSIS | DT_SINGLELINE);
        if (old) SelectObject(dc, old);
        EndPaint(window, &ps);
        return 0;
    }
    return CallWindowProcW(previous, window, message, w, l);
}

static INT_PTR CALLBACK progress_proc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_INITDIALOG: {
        RECT rc, desktop;
        GetWindowRect(dialog, &rc);
        GetWindowRect(GetDesktopWindow(), &desktop);
        SetWindowPos(dialog, NULL, (desktop.right - (rc.right - rc.left)) / 2, (desktop.bottom - (rc.bottom - rc.top)) / 2,
                     0, 0, SWP_NOSIZE | SWP_NOZORDER);
        HWND bar = GetDlgItem(dialog, IDC_PROGRESS);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        SendMessageW(bar, PBM_SETRANGE32, 0, l);
        SendMessageW(bar, PBM_SETSTEP, 1, 0);
        static const int path_texts[] = {IDC_SOURCE, IDC_DESTINATION};
        for (int id : path_texts) {
            HWND text = GetDlgItem(dialog, id);
            SetWindowTextW(text, L"");
            SetWindowLongPtrW(text, GWLP_USERDATA, SetWindowLongPtrW(text, GWLP_WNDPROC, (LONG_PTR)path_text_proc));
        }
        return TRUE;
    }
    case WM_PROGRESS:
        if (w == 0 || w == 1) {
            PathSetDlgItemPathW(dialog, w == 0 ? IDC_SOURCE : IDC_DESTINATION, (LPCWSTR)l);
            InvalidateRect(GetDlgItem(dialog, w == 0 ? IDC_SOURCE : IDC_DESTINATION), NULL, TRUE);
        } else if (w == 2) {
            SendDlgItemMessageW(dialog, IDC_PROGRESS, PBM_STEPIT, 0, 0);
        }
        return TRUE;
    case WM_DESTROY:
        for (int id = IDC_SOURCE; id <= IDC_DESTINATION; ++id) {
            HWND text = GetDlgItem(dialog, id);
            SetWindowLongPtrW(text, GWLP_WNDPROC, GetWindowLongPtrW(text, GWLP_USERDATA));
        }
        return FALSE;
    default:
        return FALSE;
    }
}

static void show(HWND dialog, WPARAM what, LPARAM value) {
    if (dialog) SendMessageW(dialog, WM_PROGRESS, what, value);
}

/* relative joined to folder, refused (with a log line) when it would leave
   the folder: by its own "..", an absolute path, or a device name that the
   system resolves elsewhere. */
static BOOL inside(const wchar_t *folder, const wchar_t *relative, wchar_t (&out)[MAX_PATH]) {
    wchar_t full_folder[MAX_PATH], full[MAX_PATH], checked[MAX_PATH];
    DWORD n = GetFullPathNameW(folder, MAX_PATH, full_folder, NULL);
    BOOL ok = JoinInside(folder, relative, out) && n > 0 && n < MAX_PATH;
    if (ok) {
        DWORD m = GetFullPathNameW(out, MAX_PATH, full, NULL);
        ok = m > 0 && m < MAX_PATH && PathInsideFolder(full_folder, full, checked);
    }
    if (!ok) LOGT("Update", L"\"%s\" is outside \"%s\".", relative, folder);
    /* In the system's full form ("." and "..", and a name's trailing dots and
       blanks, gone), since names are then used through folder handles,
       which take a name exactly as it is written. */
    else wcscpy(out, full);
    return ok;
}

/* A target in the destination whose nearest existing folder, as the system
   resolves it, still lies in the destination resolved the same way: the
   text alone would let a junction or link inside a destination that users
   can write in carry a copy, a removal or a new folder elsewhere. That
   folder is returned held until the operation is done, and the operation
   works through its handle; not held when refused. */
static elevated::nearest_folder resolved_inside(const wchar_t *dst, const wchar_t *target) {
    elevated::nearest_folder found = elevated::HoldNearestFolder(dst, target);
    if (!found.held) {
        if (!found.resolved.empty())
            LOGT("Update", L"\"%s\" is \"%s\", outside \"%s\".", found.folder.c_str(), found.resolved.c_str(),
                 found.destination.c_str());
        LOGT("Update", L"\"%s\" does not resolve inside \"%s\".", target, dst);
    }
    return found;
}

/* A file already at a copy's target must be that name's own: a second name
   of a file elsewhere (a hard link, which a user who may write in the
   destination can make without any privilege) or a link would have the copy
   overwrite the file elsewhere, since a copy writes into the file that is
   there. Nothing there, or nothing that can be asked, is left to the copy. */
static BOOL own_file_or_none(const wchar_t *target) {
    elevated::unique_handle h(CreateFileW(target, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !GetFileInformationByHandle(h.get(), &info)) return TRUE;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks > 1) {
        LOGT("Update", L"\"%s\" has another name or is a link (%u names): not copied onto.", target,
             (unsigned)info.nNumberOfLinks);
        return FALSE;
    }
    return TRUE;
}

static BOOL run_operation(const install_op *op, const wchar_t *src_folder, const wchar_t *dst, const wchar_t *id,
                          HWND dialog) {
    wchar_t *replaced = ReplaceDstPath(op->arg, dst);
    if (!replaced) return FALSE;
    wchar_t source[MAX_PATH], target[MAX_PATH];
    BOOL paths;
    elevated::nearest_folder checked; /* held until the operation is done */
    switch (op->type) {
    case OP_COPY:
        /* Files of the package into the destination, and nowhere else. */
        paths = inside(src_folder, replaced, source) && inside(dst, op->arg, target) &&
                (checked = resolved_inside(dst, target)).held && own_file_or_none(target);
        break;
    case OP_REMOVE:
    case OP_CREATE:
        paths = inside(dst, op->arg, target) && (checked = resolved_inside(dst, target)).held;
        wcscpy(source, target);
        break;
    case OP_SHORTCUT:  /* only read: the shortcut points at it */
        paths = inside(dst, op->arg, target);
        wcscpy(source, target);
        break;
    default:  /* programs may lie anywhere; a comment is no path */
        paths = (PathIsRelativeW(replaced) ? PathCombineW(source, src_folder, replaced) != NULL
                                            : wcslen(replaced) < MAX_PATH && wcscpy(source, replaced)) &&
                PathCombineW(target, dst, op->arg) != NULL;
        if (!paths) LOGT("Update", L"A path of \"%s\" is too long.", op->arg);
        break;
    }
    free(replaced);
    if (!paths) return FALSE;
    wchar_t link[MAX_PATH];
    if (op->type == OP_SHORTCUT && !(op->base && PathInsideFolder(op->base, op->extra, link))) {
        LOGT("Update", L"\"%s\" is outside \"%s\".", op->extra, op->base ? op->base : L"");
        return FALSE;
    }
    show(dialog, 0, (LPARAM)source);
    show(dialog, 1, (LPARAM)target);
    switch (op->type) {
    /* The held folder only when it is the target's own (otherwise that folder does not exist). */
    case OP_COPY: return Copy(source, target, checked.own ? checked.held.get() : NULL, dialog);
    case OP_REMOVE: return Delete(target);
    case OP_EXE: return Exec(source, dst, op->extra, FALSE, dialog);
    case OP_EXE_NO_EXIT_CODE: return Exec(source, dst, op->extra, TRUE, dialog);
    case OP_SHORTCUT: return Shortcut(link, dst, op->arg);
    case OP_LOG: return Log(dst, op->arg, id);
    case OP_CREATE: return Create(target, checked.held.get(), checked.folder.c_str());
    default: return FALSE;
    }
}

BOOL Update(const wchar_t *src, list *destinations, const list *operations, const wchar_t *id, BOOL silent) {
    const char *tag = "Update";
    LOGT(tag, L"Started: pszSrcPath=\"%s\", pszID=\"%s\", silent=%d", src, id ? id : L"", silent);
    HWND dialog = NULL;
    if (!silent)
        dialog = CreateDialogParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDD_PROGRESS), NULL, progress_proc,
                                    (LPARAM)(operations->count * destinations->count));
    if (dialog) ShowWindow(dialog, SW_SHOW);
    BOOL result = TRUE;
    while (destinations->count) {
        wchar_t *dst = (wchar_t *)list_pop_front(destinations);
        BOOL ok = TRUE;
        for (const list_node *n = operations->head; n && ok; n = n->next) {
            ok = run_operation((const install_op *)n->item, src, dst, id, dialog);
            if (ok) {
                show(dialog, 2, 0);
                MSG msg;
                ULONGLONG until = GetTickCount64() + 200;  /* time for the dialog to paint */
                while (GetTickCount64() < until) {
                    while (dialog && PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
                        TranslateMessage(&msg);
                        DispatchMessageW(&msg);
                    }
                    Sleep(10);
                }
            }
        }
        /* An id that could not be recorded fails the destination: a rerun
           applies the package again and records it. */
        if (ok && id && *id) ok = SetInstalled(dst, id);
        result = ok;  /* the last destination's outcome */
        free(dst);
    }
    if (dialog) DestroyWindow(dialog);
    LOGT(tag, L"Finished: bResult=%d", result);
    return result;
}
