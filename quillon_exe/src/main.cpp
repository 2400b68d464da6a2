#include <windows.h>

#include "quillon_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    CQuillonApp app;
    return app.Run();
}
