/*
 * Reads the install description and the command line and turns them into the paths, operations and
 * texts the installer uses. ParseInfoText splits ANSI bytes into lines and hands each to
 * ParseInfoLine, which fills install_info: ids and messages directly, install and post folders
 * through ChangeCompletePath and PathInsideFolder, and each copy, remove, log, create, exe and
 * shortcut line as an install_op appended in line order. JoinInside keeps a relative path under
 * its folder. The remaining helpers build command parameters, the installed-id list, the update
 * log line and version checks, and most report overflow as failure.
 */
#include <windows.h>
#include "rules.h"

#include <math.h>
#include <shlwapi.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "brevant_log.h"

// Tokens are split on blanks and tabs outside double quotes; the quotes themselves are dropped. A
// token led by "-" or "/" may set a flag, and any other token becomes dst, so the last one wins,
// with one trailing backslash removed. For example, /auto "C:\Program Files\X\" sets FLAG_AUTO and
// gives dst C:\Program Files\X. Flags are only OR'ed in, and dst keeps its old text when no path
// is given.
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

// Cuts text at every separator into at most max_pieces pieces, each under 1024 characters, and
// returns -1 past either limit. Adjacent separators give empty pieces, and an empty text gives one
// empty piece. For example, "%DESKTOP%\App" split at '%' gives "", "DESKTOP" and "\App".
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

// value must be exactly "%NAME%rest", with nothing before the first '%'. rest is appended to the
// known folder as it stands, so it must start with a backslash: "%PROGRAM_FILES%\Vestra" becomes
// the Program Files folder followed by \Vestra. A user_type of 0 picks the public desktop and
// common start menu. known, when given, needs MAX_PATH characters and receives the bare folder.
BOOL ChangeCompletePath(const wchar_t *value, int user_type, known_folder_fn known_folder, wchar_t (&out)[MAX_PATH],
                        wchar_t *known) {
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
    if (known) wcscpy(known, folder);
    LOGT(tag, L"Successful: src=\"%s\"", out);
    return TRUE;
}

static BOOL is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Appends relative to folder segment by segment, using backslashes, and fails rather than leave
// the folder. Empty and "." segments are skipped, and ".." removes the last segment added. For
// example, C:\A with b\..\c gives C:\A\c, while ..\x, a rooted path, a drive or stream colon, or a
// result equal to the folder itself fails.
BOOL JoinInside(const wchar_t *folder, const wchar_t *relative, wchar_t (&out)[MAX_PATH]) {
    out[0] = L'\0';
    if (!relative[0] || is_separator(relative[0]) || wcschr(relative, L':')) return FALSE;
    size_t base = wcslen(folder);
    while (base && is_separator(folder[base - 1])) --base;
    if (base == 0 || base >= MAX_PATH) return FALSE;
    wchar_t path[MAX_PATH];
    wmemcpy(path, folder, base);
    size_t used = base;
    unsigned depth = 0;
    for (const wchar_t *p = relative; *p;) {
        const wchar_t *start = p;
        while (*p && !is_separator(*p)) ++p;
        size_t len = (size_t)(p - start);
        while (is_separator(*p)) ++p;
        if (len == 0 || (len == 1 && start[0] == L'.')) continue;
        if (len == 2 && start[0] == L'.' && start[1] == L'.') {
            if (depth == 0) return FALSE;  /* above the folder */
            --depth;
            while (path[used - 1] != L'\\') --used;
            --used;
            continue;
        }
        size_t odd = 0;
        while (odd < len && (start[odd] == L'.' || start[odd] == L' ')) ++odd;
        if (odd == len) return FALSE;  /* "...", ". ." and the like */
        if (used + 1 + len >= MAX_PATH) return FALSE;
        path[used++] = L'\\';
        wmemcpy(path + used, start, len);
        used += len;
        ++depth;
    }
    if (depth == 0) return FALSE;  /* the folder itself */
    path[used] = L'\0';
    wcscpy(out, path);
    return TRUE;
}

// The prefix match ignores case and must be followed by a separator, so C:\Program FilesX is not
// inside C:\Program Files. The rest then goes through JoinInside, so ".." segments cannot climb
// back out.
BOOL PathInsideFolder(const wchar_t *folder, const wchar_t *path, wchar_t (&out)[MAX_PATH]) {
    out[0] = L'\0';
    size_t base = wcslen(folder);
    while (base && is_separator(folder[base - 1])) --base;
    if (base == 0 || _wcsnicmp(folder, path, base) != 0 || !is_separator(path[base])) return FALSE;
    return JoinInside(folder, path + base + 1, out);
}

// Only spaces trigger quoting, not tabs. size counts the terminator, so C:\a b, which has 6
// characters, needs 9.
BOOL QuoteSpaces(const wchar_t *text, wchar_t *out, size_t size) {
    size_t len = wcslen(text);
    BOOL blank = wcschr(text, L' ') != NULL;
    if (len + (blank ? 2 : 0) >= size) return FALSE;
    if (blank) swprintf(out, size, L"\"%ls\"", text);
    else wcscpy(out, text);
    return TRUE;
}

// Each '#' becomes CR LF, one character longer, which is why extra counts the hashes: "a#b" needs
// 5 characters with the terminator.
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

// Takes ownership of value. A NULL, meaning a failed allocation, leaves the member as it was and
// fails the line.
static BOOL set_text(wchar_t **member, wchar_t *value) {
    if (!value) return FALSE;
    free(*member);
    *member = value;
    return TRUE;
}

static BOOL add_op(install_info *info, int type, const wchar_t *arg, const wchar_t *extra,
                   const wchar_t *base = NULL) {
    // The strings are duplicated, so the caller's buffers may be reused. On any failure the partly
    // built op is passed to op_free, and nothing is appended.
    install_op *op = (install_op *)calloc(1, sizeof(install_op));
    if (!op) return FALSE;
    op->type = type;
    op->arg = text_dup(arg);
    op->extra = extra ? text_dup(extra) : NULL;
    op->base = base ? text_dup(base) : NULL;
    if (!op->arg || (extra && !op->extra) || (base && !op->base) || !list_append(&info->operations, op)) {
        op_free(op);
        return FALSE;
    }
    return TRUE;
}

BOOL ParseInfoLine(const wchar_t *line, install_info *info, int user_type, known_folder_fn known_folder) {
    // Empty lines and lines starting with ';' are comments.
    if (!line[0] || line[0] == L';') return TRUE;
    // Static, so these 16 by 1024 buffers (32 KB each) are not on the stack and are shared by
    // every call.
    static wchar_t parts[16][1024];
    int n = SplitText(line, L'=', parts, 16);
    if (n < 0) return FALSE;  /* more than 16 pieces, or a piece over the line limit */
    // A line without "=" or with more than one is ignored, not an error.
    if (n != 2) return TRUE;
    const wchar_t *key = parts[0], *value = parts[1];
    static wchar_t pieces[16][1024];
    wchar_t resolved[MAX_PATH], known[MAX_PATH], inside[MAX_PATH];

    if (_wcsicmp(key, L"id") == 0) return set_text(&info->id, text_dup(value));
    if (_wcsicmp(key, L"kakunin") == 0) return set_text(&info->kakunin, hash_to_line_breaks(value));
    if (_wcsicmp(key, L"success") == 0) return set_text(&info->success, hash_to_line_breaks(value));
    // Each ';'-separated version range is appended as it stands; an empty piece later matches
    // every version.
    if (_wcsicmp(key, L"target") == 0) {
        int count = SplitText(value, L';', pieces, 16);
        if (count < 0) return FALSE;
        for (int i = 0; i < count; ++i) {
            wchar_t *t = text_dup(pieces[i]);
            if (!t || !list_append(&info->targets, t)) { free(t); return FALSE; }
        }
        return TRUE;
    }
    if (_wcsicmp(key, L"install") == 0 || _wcsicmp(key, L"post") == 0) {
        /* A folder or program that cannot be resolved, or that leaves its
           known folder, stays unset. */
        if (!ChangeCompletePath(value, user_type, known_folder, resolved, known)) return TRUE;
        if (!PathInsideFolder(known, resolved, inside)) {
            LOGT("ChangeCompletePath", L"\"%s\" is outside \"%s\".", resolved, known);
            return TRUE;
        }
        return set_text(_wcsicmp(key, L"post") == 0 ? &info->post : &info->install, text_dup(inside));
    }
    if (_wcsicmp(key, L"copy") == 0) return add_op(info, OP_COPY, value, NULL);
    if (_wcsicmp(key, L"remove") == 0) return add_op(info, OP_REMOVE, value, NULL);
    if (_wcsicmp(key, L"log") == 0) return add_op(info, OP_LOG, value, NULL);
    if (_wcsicmp(key, L"create") == 0) return add_op(info, OP_CREATE, value, NULL);
    if (_wcsicmp(key, L"exe") == 0 || _wcsicmp(key, L"exenec") == 0) {
        // Only the first two pieces are used; any further comma-separated pieces are dropped.
        int count = SplitText(value, L',', pieces, 16);
        if (count < 0) return FALSE;
        /* Without a comma the program gets no parameters. */
        return add_op(info, _wcsicmp(key, L"exe") == 0 ? OP_EXE : OP_EXE_NO_EXIT_CODE, pieces[0],
                      count > 1 ? pieces[1] : L"");
    }
    if (_wcsicmp(key, L"shortcut") == 0) {
        // The value must be exactly the folder, for example %DESKTOP%\App, and the shortcut's
        // argument. The known folder goes with it as base.
        if (SplitText(value, L',', pieces, 16) != 2) return FALSE;
        if (!ChangeCompletePath(pieces[0], user_type, known_folder, resolved, known)) return FALSE;
        /* Whether it stays in its known folder is the operation's to check. */
        return add_op(info, OP_SHORTCUT, pieces[1], resolved, known);
    }
    return FALSE;  /* an unknown key, "exe" with another ending among them */
}

// Lines end at LF, and a CR before the LF is dropped. Content after another CR in the line is
// ignored, a Ctrl-Z byte ends the text, and lines are numbered from 1 for the log. Any bad line
// fails the whole text. Earlier lines may already have filled info by then.
BOOL ParseInfoText(const char *bytes, size_t size, install_info *info, int user_type, known_folder_fn known_folder) {
    const char *tag = "ReadInfoFile";
    if (size >= 2 && (((unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE) ||
                      ((unsigned char)bytes[0] == 0xFE && (unsigned char)bytes[1] == 0xFF))) {
        LOGT(tag, L"The file is in UTF-16, not in the ANSI code page.");
        return FALSE;
    }
    if (size >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        LOGT(tag, L"The file is in UTF-8, not in the ANSI code page.");
        return FALSE;
    }
    const char *eof = (const char *)memchr(bytes, 0x1A, size);
    if (eof) size = (size_t)(eof - bytes);
    unsigned number = 0;
    for (size_t pos = 0; pos < size;) {
        const char *start = bytes + pos;
        const char *lf = (const char *)memchr(start, '\n', size - pos);
        size_t len = lf ? (size_t)(lf - start) : size - pos;
        pos += len + (lf ? 1 : 0);
        ++number;
        if (len && start[len - 1] == '\r') --len;
        // The limit comes before the conversion, so a line of up to 1023 bytes always fits the
        // 1023 characters of line.
        if (len > 1023) {
            LOGT(tag, L"Line %u is longer than 1023 bytes.", number);
            return FALSE;
        }
        if (memchr(start, '\0', len)) {
            LOGT(tag, L"Line %u holds a NUL byte.", number);
            return FALSE;
        }
        size_t cut = 0;
        while (cut < len && start[cut] != '\r') ++cut;
        wchar_t line[1024];
        int n = cut ? MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, start, (int)cut, line, 1023) : 0;
        if (cut && n <= 0) {
            LOGT(tag, L"Line %u is not in the ANSI code page.", number);
            return FALSE;
        }
        line[n] = L'\0';
        LOGT(tag, L"%02u| %s", number, line);
        if (!ParseInfoLine(line, info, user_type, known_folder)) {
            LOGT(tag, L"Line %u cannot be used.", number);
            return FALSE;
        }
    }
    return TRUE;
}

// Replaces every case-sensitive, non-overlapping %DSTPATH% with dst and returns heap text for the
// caller to free. The buffer is sized as if nothing were removed, which is 9 characters too
// generous per match: "%DSTPATH%\a.exe" with C:\V becomes C:\V\a.exe.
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

// A target matches when it is empty, when it is "-X" and version <= X, when it is "X-" and version
// >= X, or when version, cut to as many decimals as X shows, equals X. For example, target 5.2 has
// d=10, so 5.29 gives floor(52.9)/10 = 5.2, a match, and target 5 matches 5.7. An empty list
// matches nothing.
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

// Splits parameters at spaces outside ' or " quotes, which stay in the word. Each word has
// %DSTPATH% replaced and is quoted if it holds a space, and the words are joined by single spaces.
// For example, /d %DSTPATH% with C:\My App gives /d "C:\My App". On FALSE, out may hold the words
// joined so far.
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
        /* Our own quoting: PathQuoteSpacesW leaves words of 257 characters
           and more as they are, blanks and all. */
        wchar_t quoted[MAX_PATH + 2];
        BOOL fits = wcslen(expanded) < MAX_PATH && QuoteSpaces(expanded, quoted, MAX_PATH + 2);
        free(expanded);
        if (!fits) return FALSE;
        size_t add = wcslen(quoted) + (used ? 1 : 0);
        // 519 characters plus the terminator fill the 520-character out.
        if (used + add > 519) return FALSE;
        if (used) out[used++] = L' ';
        wcscpy(out + used, quoted);
        used += wcslen(quoted);
    }
    return TRUE;
}

// Returns value's comma-separated ids with id added, dropping empty pieces and later duplicates,
// with case counted, so "a,,b,a" plus "b" gives "a,b". Only the first 255 non-empty pieces are
// read. The output can be no longer than value, a comma and id, which the allocation covers. The
// result is heap text, and NULL means memory ran out.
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

// Writes the date as a 4-digit year and 2-digit month and day, then a tab, the id and a tab. The
// comment follows, split at its first '/' into two tab-separated fields, so "a/b" ends in "a", a
// tab and "b". A comment without '/' gets an empty first field. FALSE when the line would not fit
// in 1023 characters.
BOOL BuildUpdateLogLine(const SYSTEMTIME *date, const wchar_t *id, const wchar_t *comment, wchar_t (&out)[1024]) {
    const wchar_t *slash = wcschr(comment, L'/');
    int n = slash ? swprintf(out, 1024, L"%4d%02d%02d\t%ls\t%.*ls\t%ls", date->wYear, date->wMonth, date->wDay,
                             id ? id : L"", (int)(slash - comment), comment, slash + 1)
                  : swprintf(out, 1024, L"%4d%02d%02d\t%ls\t\t%ls", date->wYear, date->wMonth, date->wDay,
                             id ? id : L"", comment);
    return n >= 0 && n < 1024;
}
