/* Brevant start-up: command line, info file, destinations, checks, update,
   the final message, and the post-processing program. */
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlwapi.h>
#include <stdlib.h>
#include <wchar.h>

#include "brevant_log.h"
#include "library_search.h"
#include "messages.h"
#include "rules.h"
#include "steps.h"

static const wchar_t *result_message(int result) {
    switch (result) {
    case RESULT_UPDATED: return MSG_UPDATED;
    case RESULT_NO_MEMORY: return MSG_NO_MEMORY;
    case RESULT_INFO_FILE: return MSG_INFO_FILE;
    case RESULT_NO_DESTINATION: return MSG_NO_DESTINATION;
    case RESULT_OPERATION_FAILED: return MSG_OPERATION_FAILED;
    case RESULT_FILE_IN_USE: return MSG_FILE_IN_USE;
    case RESULT_NOT_A_TARGET: return MSG_NOT_A_TARGET;
    case RESULT_NO_SPACE: return MSG_NO_SPACE;
    default: return NULL;
    }
}

// Runs the steps in order and returns the result of the first one that fails: info file, source
// folder, destinations, the user's confirmation, files in use, disk space, then Update. Each early
// return leaves r's lists for wWinMain to free.
static int run(install_run *r, const wchar_t *command_line) {
    const char *tag = "wWinMain";
    ParseCommandLine(command_line, &r->flags, r->dst);
    info_init(&r->info);
    list_init(&r->destinations);

    wchar_t info_path[MAX_PATH];
    GetModuleFileNameW(NULL, info_path, MAX_PATH);
    // The info file is the running program's own path with its extension changed to .INF.
    PathRenameExtensionW(info_path, L".INF");
    if (!ReadInfoFile(info_path, &r->info, GetUserType())) return RESULT_INFO_FILE;

    GetModuleFileNameW(NULL, r->src, MAX_PATH);
    PathRemoveFileSpecW(r->src);
    LOGT("GetSrcPath", L"Finished: pszPath=\"%s\"", r->src);

    // A destination given on the command line is the only one and must pass IsTarget; otherwise
    // GetDstPath searches.
    if (r->dst[0]) {
        if (!IsTarget(r->dst, &r->info.targets)) return RESULT_NOT_A_TARGET;
        wchar_t *only = text_dup(r->dst);
        if (!only || !list_append(&r->destinations, only)) {
            free(only);
            return RESULT_NO_MEMORY;
        }
    } else {
        GetDstPath(&r->info.targets, &r->destinations, r->info.install);
        if (!r->destinations.count) return RESULT_NO_DESTINATION;
    }

    // FLAG_AUTO, or an info file with no kakunin text, skips the question.
    if (!(r->flags & FLAG_AUTO) && r->info.kakunin &&
        MessageBoxW(NULL, r->info.kakunin, CAPTION_CONFIRM, MB_ICONQUESTION | MB_YESNO) != IDYES) {
        LOGT(tag, L"Cancelled by user.");
        return RESULT_DECLINED;
    }
    if (!CheckFile(&r->destinations, &r->info.operations)) return RESULT_FILE_IN_USE;
    if (!checkSpace(&r->destinations, r->src)) return RESULT_NO_SPACE;
    if (!Update(r->src, &r->destinations, &r->info.operations, r->info.id, (r->flags & FLAG_SILENT) != 0))
        return RESULT_OPERATION_FAILED;
    return RESULT_UPDATED;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR command_line, int) {
    elevated::RestrictLibrarySearch();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    log_open();
    LOGT("wWinMain", L"Started: lpCmdLine=\"%s\"", command_line);
    /* The folder browser and the shell calls need COM on this thread, in a
       single-threaded apartment. */
    HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) LOGT("wWinMain", L"CoInitializeEx() failed. [%d]", (int)com);
    else LOGT("wWinMain", L"CoInitializeEx() succeeded.");

    install_run *r = (install_run *)calloc(1, sizeof(install_run));
    // calloc zeroes r, so its flags and paths start empty; without memory, run is skipped and
    // RESULT_NO_MEMORY is reported.
    int result = r ? run(r, command_line) : RESULT_NO_MEMORY;
    // Destinations are freed now; info stays until the final message and the post-processing
    // program have used its texts.
    if (r) list_clear(&r->destinations, text_free);

    unsigned flags = r ? r->flags : 0;
    // With FLAG_AUTO unset the threshold is 0; with it set, results below the flag's value show no
    // box.
    if (result >= (int)(flags & FLAG_AUTO)) {
        // The info file's success text replaces MSG_UPDATED; results that result_message does not
        // list, such as RESULT_DECLINED, show nothing.
        const wchar_t *text = result == RESULT_UPDATED && r && r->info.success ? r->info.success : result_message(result);
        if (text)
            MessageBoxW(NULL, text, CAPTION_END, result == RESULT_UPDATED ? MB_ICONINFORMATION : MB_ICONWARNING);
    }
    // Started only after a successful update.
    if (result == RESULT_UPDATED && r && r->info.post) StartProcess(r->info.post);
    if (r) {
        info_free(&r->info);
        free(r);
    }
    // Paired only with a CoInitializeEx that succeeded.
    if (SUCCEEDED(com)) CoUninitialize();
    LOGT("wWinMain", L"Finished: nResult=%d", result);
    return result;
}
