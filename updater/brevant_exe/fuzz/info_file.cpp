// The info file, as bytes from disk, through the reader and on into what the
// update does with the record: placeholders, parameter words, paths that
// must stay inside their folders, targets, update.log lines, INSTALLED.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "rules.h"

namespace {

// Any GUID picks one of five fixed paths by (Data1 - 1) % 5, so ids 1 to 5 get them in order; the
// lookup never fails.
BOOL known_folder(const GUID *id, wchar_t (&path)[MAX_PATH]) {
    static const wchar_t *const names[] = {L"C:\\Users\\me\\Desktop", L"C:\\Users\\Public\\Desktop",
                                           L"C:\\Users\\me\\Programs", L"C:\\ProgramData\\Programs",
                                           L"C:\\Program Files"};
    wcscpy(path, names[(id->Data1 - 1) % 5]);
    return TRUE;
}

// Aborting makes the fuzzer keep the input that broke a rule.
[[noreturn]] void broken(const char *what, const wchar_t *text) {
    fprintf(stderr, "%s: \"%ls\"\n", what, text);
    abort();
}

// A path JoinInside accepted: below its folder, no "." or ".." left in it.
void check_inside(const wchar_t *folder, const wchar_t *path) {
    // The path must be the folder, a backslash, then at least one more character: with folder
    // "C:\pkg", both "C:\pkgx\a" and "C:\pkg\" are rejected.
    size_t n = wcslen(folder);
    if (wcsncmp(path, folder, n) != 0 || path[n] != L'\\' || !path[n + 1]) broken("outside its folder", path);
    // A "\." or "\.." segment ending at a backslash or the string's end is rejected; "\.hidden"
    // and "\..x" pass.
    for (const wchar_t *p = path + n; *p; ++p)
        if (p[0] == L'\\' && p[1] == L'.' && (!p[2] || p[2] == L'\\' || (p[2] == L'.' && (!p[3] || p[3] == L'\\'))))
            broken("a dot name left in", path);
    if (wcslen(path) >= MAX_PATH) broken("too long", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    install_info info;
    info_init(&info);
    // The first byte's low bit picks user type 0 or 1, so both kinds are fuzzed; empty input uses
    // 0.
    int user_type = size ? data[0] & 1 : 0;
    const wchar_t *dst = L"C:\\Program Files\\Linora";
    if (ParseInfoText((const char *)data, size, &info, user_type, known_folder)) {
        for (const list_node *n = info.operations.head; n; n = n->next) {
            const install_op *op = (const install_op *)n->item;
            // Each argument is joined twice: as written, under the destination, and after
            // ReplaceDstPath, under a second folder.
            wchar_t *replaced = ReplaceDstPath(op->arg, dst);
            wchar_t path[MAX_PATH], parameters[520], line[1024];
            if (JoinInside(dst, op->arg, path)) check_inside(dst, path);
            if (replaced && JoinInside(L"C:\\pkg", replaced, path)) check_inside(L"C:\\pkg", path);
            free(replaced);
            // Only run programs carry parameter text; the buffer holds 520 characters, so 519 is
            // the longest allowed.
            if ((op->type == OP_EXE || op->type == OP_EXE_NO_EXIT_CODE) && BuildParameterText(op->extra, dst, parameters) &&
                wcslen(parameters) > 519)
                broken("parameters too long", parameters);
            if (op->type == OP_SHORTCUT) {
                // The parser must give every shortcut both its known folder and its path.
                if (!op->base || !op->extra) broken("shortcut without its folder", op->arg);
                if (PathInsideFolder(op->base, op->extra, path)) check_inside(op->base, path);
            }
            if (op->type == OP_LOG) {
                // A fixed day keeps the log line the same for the same input.
                SYSTEMTIME day = {2026, 12, 6, 12, 0, 0, 0, 0};
                BuildUpdateLogLine(&day, info.id, op->arg, line);
            }
        }
        // The result is unused; the call only has to run without breaking.
        VersionMatchesTargets(5.23, &info.targets);
        // A missing kakunin merges into an empty list.
        if (info.id) free(MergeInstalled(info.kakunin ? info.kakunin : L"", info.id));
        if (info.install && wcslen(info.install) >= MAX_PATH) broken("install too long", info.install);
    }
    info_free(&info);
    return 0;
}
