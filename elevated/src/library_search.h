// Where an elevated program looks for the libraries it loads by name.
#pragma once

namespace elevated {

// Libraries loaded by name from now on come from the system folder and the
// program's own folder only, never from the current folder or PATH, where the
// platform has SetDefaultDllDirectories (Windows 8, or 7 with KB2533623);
// elsewhere the current folder is at least taken off the search.
void RestrictLibrarySearch();

}  // namespace elevated
