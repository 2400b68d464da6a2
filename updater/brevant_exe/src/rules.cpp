#include <windows.h>
#include "rules.h"

#include <math.h>
#include <shlwapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "brevant_log.h"

void ParseCommandLine(const wchar_t *p, unsigned *flags, wchar_t (&dst)[MAX_PATH]) {
    LOGT("ParseCommandLine", L"Started: lpszCmdLine=\"%s\"", p ? p : L"");
    while (p && *p) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        wchar_t token[256];
        size_t n = 0;
        BOOL too_long = FALSE, quoted = FALSE;
        BOOL option = *p == L'-' || *p == L'/';
        if (option) ++p;
        for (; *p; ++p) {
            if (*p == L'"') {
                quoted = !quoted;
                continue;
            }
            if (!quoted && (*p == L' ' || *p == L'\t')) break;
            if (n < 255) token[n++] = *p;
            else too_long = TRUE;
        }
        token[n] = L'\0';
        if (too_long) continue;  /* no token of ours is that long */
        if (option) {
            if (_wcsicmp(token, L"auto") == 0) *flags |= FLAG_AUTO;
            else if (_wcsicmp(token, L"silent") == 0) *flags |= FLAG_SILENT;
        } else if (n < MAX_PATH) {
            wcscpy(dst, token);
            size_t len = wcslen(dst);
            if (len && dst[len - 1] == L'\\') dst[len - 1] = L'\0';
        }
    }
    LOGT("ParseCommandLine", L"Finished: lpCommandLine={flag=%u, dst=\"%s\"}", *flags, dst);
}

int SplitText(const wchar_t *text, wchar_t separator, wchar_t (*pieces)[1024], int max_pieces) {
    int count = 0;
    const wchar_t *start = text;
    for (;;) {
        const wchar_t *end = wcschr(start, separator);
        size_t len = end ? (size_t)(end - start) : wcslen(start);
        if (count == max_pieces || len >= 1024) return -1;
        wmemcpy(pieces[count], start, len);
        pieces[count][len] = L'\0';
        ++count;
        if (!end) return count;
        start = end + 1;
    }
}

BOOL ChangeCompletePath(const wchar_t *value, int user_type, known_folder_fn known_folder, wchar_t (&out)[MAX_PATH]) {
    const char *tag = "ChangeCompletePath";
    LOGT(tag, L"Started: src=\"%s\"", value);
    wchar_t pieces[16][1024];
    int n = SplitText(value, L'%', pieces, 16);
    if (n != 3) {
        LOGT(tag, L"Format error.");
        return FALSE;
    }
    if (pieces[0][0]) {
        LOGT(tag, L"src does not start with '%%'.");
        return FALSE;
    }
    const GUID *id;
    if (_wcsicmp(pieces[1], L"DESKTOP") == 0) id = user_type == 0 ? &FOLDERID_PublicDesktop : &FOLDERID_Desktop;
    else if (_wcsicmp(pieces[1], L"STARTMENU") == 0) id = user_type == 0 ? &FOLDERID_CommonPrograms : &FOLDERID_Programs;
    else if (_wcsicmp(pieces[1], L"PROGRAM_FILES") == 0) id = &FOLDERID_ProgramFiles;
    else {
        LOGT(tag, L"\"%s\" is not supported.", pieces[1]);
        return FALSE;
    }
    wchar_t folder[MAX_PATH];
    if (!known_folder(id, folder)) {
        LOGT(tag, L"SHGetKnownFolderPath({%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}) failed. [%d]", id->Data1,
             id->Data2, id->Data3, id->Data4[0], id->Data4[1], id->Data4[2], id->Data4[3], id->Data4[4], id->Data4[5],
             id->Data4[6], id->Data4[7], (int)GetLastError());
        return FALSE;
    }
    if (wcslen(folder) + wcslen(pieces[2]) >= MAX_PATH) {
        LOGT(tag, L"The path is too long.");
        return FALSE;
    }
    swprintf(out, MAX_PATH, L"%ls%ls", folder, pieces[2]);
    LOGT(tag, L"Successful: src=\"%s\"", out);
    return TRUE;
}

static wchar_t *hash_to_line_breaks(const wchar_t *s) {
    size_t extra = 0;
    for (const wchar_t *p = s; *p; ++p) extra += *p == L'#';
    wchar_t *out = (wchar_t *)malloc((wcslen(s) + extra + 1) * sizeof(wchar_t));
    if (!out) return NULL;
    wchar_t *o = out;
    for (const wchar_t *p = s; *p; ++p) {
        if (*p == L'#') { *o++ = L'\r'; *o++ = L'\n'; }
        else *o++ = *p;
    }
    *o = L'\0';
    return out;
}

static BOOL set_text(wchar_t **member, wchar_t *value) {
    if (!value) return FALSE;
    free(*member);
    *member = value;
    return TRUE;
}

static BOOL add_op(install_info *info, int type, const wchar_t *arg, const wchar_t *extra) {
    install_op *op = (install_op *)calloc(1, sizeof(install_op));
    if (!op) return FALSE;
    op->type = type;
    op->arg = text_dup(arg);
    op->extra = extra ? text_dup(extra) : NULL;
    if (!op->arg || (extra && !op->extra) || !list_append(&info->operations, op)) {
        op_free(op);
        return FALSE;
    }
    return TRUE;
}

BOOL ParseInfoLine(const wchar_t *line, install_info *info, int user_type, known_folder_fn known_folder) {
    if (!line[0] || line[0] == L';') return TRUE;
    static wchar_t parts[16][1024];
    int n = SplitText(line, L'=', parts, 16);
    if (n < 0) return FALSE;  /* more than 16 pieces, or a piece over the line limit */
    if (n != 2) return TRUE;
    const wchar_t *key = parts[0], *value = parts[1];
    static wchar_t pieces[16][1024];
    wchar_t resolved[MAX_PATH];

    if (_wcsicmp(key, L"id") == 0) return set_text(&info->id, text_dup(value));
    if (_wcsicmp(key, L"kakunin") == 0) return set_text(&info->kakunin, hash_to_line_breaks(value));
    if (_wcsicmp(key, L"success") == 0) return set_text(&info->success, hash_to_line_breaks(value));
    if (_wcsicmp(key, L"target") == 0) {
        int count = SplitText(value, L';', pieces, 16);
        if (count < 0) return FALSE;
        for (int i = 0; i < count; ++i) {
            wchar_t *t = text_dup(pieces[i]);
            if (!t || !list_append(&info->targets, t)) { free(t); return FALSE; }
        }
        return TRUE;
    }
    if (_wcsicmp(key, L"install") == 0) {
        if (ChangeCompletePath(value, user_type, known_folder, resolved)) {
            PathRemoveBackslashW(resolved);
            return set_text(&info->install, text_dup(resolved));
        }
        return TRUE;  /* an install folder that cannot be resolved stays unset */
    }
    if (_wcsicmp(key, L"post") == 0) {
        if (ChangeCompletePath(value, user_type, known_folder, resolved)) return set_text(&info->post, text_dup(resolved));
        return TRUE;
    }
    if (_wcsicmp(key, L"copy") == 0) return add_op(info, OP_COPY, value, NULL);
    if (_wcsicmp(key, L"remove") == 0) return add_op(info, OP_REMOVE, value, NULL);
    if (_wcsicmp(key, L"log") == 0) return add_op(info, OP_LOG, value, NULL);
    if (_wcsicmp(key, L"create") == 0) return add_op(info, OP_CREATE, value, NULL);
    if (_wcsicmp(key, L"exe") == 0 || _wcsicmp(key, L"exenec") == 0) {
        int count = SplitText(value, L',', pieces, 16);
        if (count < 0) return FALSE;
        /* Without a comma the program gets no parameters. */
        return add_op(info, _wcsicmp(key, L"exe") == 0 ? OP_EXE : OP_EXE_NO_EXIT_CODE, pieces[0],
                      count > 1 ? pieces[1] : L"");
    }
    if (_wcsicmp(key, L"shortcut") == 0) {
        if (SplitText(value, L',', pieces, 16) != 2) return FALSE;
        if (!ChangeCompletePath(pieces[0], user_type, known_folder, resolved)) return FALSE;
        return add_op(info, OP_SHORTCUT, pieces[1], resolved);
    }
    return FALSE;  /* an unknown key, "exe" with another ending among them */
}

wchar_t *ReplaceDstPath(const wchar_t *text, const wchar_t *dst) {
    const char *tag = "ReplaceDstPath";
    LOGT(tag, L"Started: buf=\"%s\", dst_path=\"%s\"", text, dst);
    const wchar_t *placeholder = L"%DSTPATH%";
    const size_t placeholder_len = 9, dst_len = wcslen(dst);
    size_t count = 0;
    for (const wchar_t *p = wcsstr(text, placeholder); p; p = wcsstr(p + placeholder_len, placeholder)) ++count;
    wchar_t *out = (wchar_t *)malloc((wcslen(text) + count * dst_len + 1) * sizeof(wchar_t));
    if (!out) return NULL;
    wchar_t *o = out;
    for (const wchar_t *p = text; *p;) {
        if (wcsncmp(p, placeholder, placeholder_len) == 0) {
            wmemcpy(o, dst, dst_len);
            o += dst_len;
            p += placeholder_len;
        } else {
            *o++ = *p++;
        }
    }
    *o = L'\0';
    LOGT(tag, L"Finished: buf=\"%s\"", out);
    return out;
}

BOOL VersionMatchesTargets(double version, const list *targets) {
    const char *tag = "IsTarget";
    for (const list_node *n = targets->head; n; n = n->next) {
        const wchar_t *t = (const wchar_t *)n->item;
        size_t len = wcslen(t);
        LOGT(tag, L"Compare %f to \"%s\".", version, t);
        BOOL match;
        if (len == 0) {
            match = TRUE;
        } else if (t[0] == L'-') {
            match = _wtof(t + 1) >= version;
        } else if (t[len - 1] == L'-') {
            match = version >= _wtof(t);
        } else {
            const wchar_t *point = wcschr(t, L'.');
            double d = point ? pow(10.0, (double)wcslen(point + 1)) : 1.0;
            /* 5.3 is 5.2999... in binary: without the small allowance its
               tenths would floor to 52 and match the target 5.2. */
            match = floor(version * d + 1e-7) / d == _wtof(t);
        }
        if (match) {
            LOGT(tag, L"Successful.");
            return TRUE;
        }
    }
    LOGT(tag, L"Failure.");
    return FALSE;
}

BOOL BuildParameterText(const wchar_t *parameters, const wchar_t *dst, wchar_t (&out)[520]) {
    out[0] = L'\0';
    size_t used = 0;
    const wchar_t *p = parameters ? parameters : L"";
    while (*p) {
        while (*p == L' ') ++p;
        if (!*p) break;
        wchar_t word[MAX_PATH];
        size_t n = 0;
        wchar_t quote = 0;
        for (; *p && (quote || *p != L' '); ++p) {
            if (*p == L'"' || *p == L'\'') {
                if (!quote) quote = *p;
                else if (quote == *p) quote = 0;
            }
            if (n >= MAX_PATH - 1) return FALSE;
            word[n++] = *p;
        }
        word[n] = L'\0';
        wchar_t *expanded = ReplaceDstPath(word, dst);
        if (!expanded) return FALSE;
        wchar_t quoted[MAX_PATH + 2];
        if (wcslen(expanded) >= MAX_PATH) { free(expanded); return FALSE; }
        wcscpy(quoted, expanded);
        free(expanded);
        PathQuoteSpacesW(quoted);
        size_t add = wcslen(quoted) + (used ? 1 : 0);
        if (used + add > 519) return FALSE;
        if (used) out[used++] = L' ';
        wcscpy(out + used, quoted);
        used += wcslen(quoted);
    }
    return TRUE;
}

wchar_t *MergeInstalled(const wchar_t *value, const wchar_t *id) {
    wchar_t *copy = text_dup(value ? value : L"");
    const wchar_t **ids = (const wchar_t **)calloc(257, sizeof(wchar_t *));
    wchar_t *out = (wchar_t *)malloc((wcslen(copy ? copy : L"") + wcslen(id) + 2) * sizeof(wchar_t));
    if (!copy || !ids || !out) {
        free(copy);
        free(ids);
        free(out);
        return NULL;
    }
    int count = 0;
    for (wchar_t *piece = copy; piece && count < 255;) {
        wchar_t *comma = wcschr(piece, L',');
        if (comma) *comma = L'\0';
        if (*piece) ids[count++] = piece;  /* empty pieces are dropped */
        piece = comma ? comma + 1 : NULL;
    }
    ids[count++] = id;
    out[0] = L'\0';
    for (int i = 0; i < count; ++i) {
        BOOL seen = FALSE;
        for (int j = 0; j < i && !seen; ++j) seen = wcscmp(ids[i], ids[j]) == 0;
        if (seen) continue;
        if (out[0]) wcscat(out, L",");
        wcscat(out, ids[i]);
    }
    free(copy);
    free(ids);
    return out;
}

BOOL BuildUpdateLogLine(const SYSTEMTIME *date, const wchar_t *id, const wchar_t *comment, wchar_t (&out)[1024]) {
    const wchar_t *slash = wcschr(comment, L'/');
    int n = slash ? swprintf(out, 1024, L"%4d%02d%02d\t%ls\t%.*ls\t%ls", date->wYear, date->wMonth, date->wDay,
                             id ? id : L"", (int)(slash - comment), comment, slash + 1)
                  : swprintf(out, 1024, L"%4d%02d%02d\t%ls\t\t%ls", date->wYear, date->wMonth, date->wDay,
                             id ? id : L"", comment);
    return n >= 0 && n < 1024;
}
