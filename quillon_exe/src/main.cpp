/*
 * Entry point: restricts library search first, then runs the application object and returns its
 * result.
 */
#include <windows.h>

#include "library_search.h"
#include "quillon_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    elevated::RestrictLibrarySearch();
    CQuillonApp app;
    return app.Run();
}
