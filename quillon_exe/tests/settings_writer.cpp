// One of two writers of a settings file at once, for the test that neither
// loses the other's keys: the client's profile writer or the installer's
// "INSTALLED" writer, COUNT times.
//   settings_writer.exe client FOLDER PREFIX COUNT  (QUILLON PREFIX<i>=i)
//   settings_writer.exe installer FOLDER PREFIX COUNT  (MAIN INSTALLED gains PREFIX<i>)
#include <windows.h>

#include <cstdlib>
#include <string>

#include "operations.h"
#include "profile.h"

int wmain(int argc, wchar_t **argv) {
    if (argc != 5) return 2;
    const std::wstring who = argv[1], folder = argv[2], prefix = argv[3];
    const int count = std::wcstol(argv[4], nullptr, 10);
    CProfile profile(folder + L"\\VESTRA.INI");
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = prefix + std::to_wstring(i);
        bool ok = who == L"client" ? profile.WriteInt(L"QUILLON", name.c_str(), i)
                                   : SetInstalled(folder.c_str(), name.c_str()) != FALSE;
        failed += ok ? 0 : 1;
    }
    return failed ? 1 : 0;
}
