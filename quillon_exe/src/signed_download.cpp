/*
 * Fetches a downloaded file's signature into a file beside it and logs how the file's signature
 * was judged.
 */
#include "signed_download.h"

#include "quillon_app.h"

int FetchSignature(const std::wstring &url, const std::wstring &path, const Setting &setting, HWND window, UINT message,
                   std::string &bytes, bool &have) {
    CQuillonApp &app = TheApp();
    const std::wstring target = path + L".sig";
    // A signature is a few dozen bytes: a server sending more is stopped at once.
    int r = app.Download(signing::SignatureUrl(url), target, setting, window, message, signing::kSignatureFileSize);
    if (r == -1) return -1;
    // Any other download result or an unreadable file leaves have false and still returns 0, so
    // the caller goes on to judge the file without a signature.
    have = r == 0 && ReadSignatureFile(target, bytes);
    if (!have) app.Log(L"FetchSignature", L"No signature for \"%s\". [%d]", path.c_str(), r);
    return 0;
}

void LogSignature(const wchar_t *origin, const std::wstring &path, const file_check &check) {
    const signing::verdict v = check.signature.outcome;
    // A file that needs no signature leaves no log line.
    if (v == signing::verdict::not_required) return;
    const std::wstring id = check.signature.key_id.empty() ? L"(none)" : check.signature.key_id;
    TheApp().Log(origin, L"Signature %s: \"%s\", key %s: %s", v == signing::verdict::valid ? L"valid" : L"refused",
                 path.c_str(), id.c_str(), signing::VerdictText(v));
}
