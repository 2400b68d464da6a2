/*
 * Narrows the process's library search, finding the newer call by name at run time.
 */
#include "library_search.h"

#include <windows.h>

namespace elevated {

void RestrictLibrarySearch() {
    using set_default_fn = BOOL(WINAPI *)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto set_default = kernel ? reinterpret_cast<set_default_fn>(
                                    reinterpret_cast<void *>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                              : nullptr;
    // If the call is absent or fails, an empty directory still drops the current folder.
    if (!set_default || !set_default(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR))
        SetDllDirectoryW(L"");
}

}  // namespace elevated
