// The few platform types the client's pure parsers name, for the host build
// of the fuzz targets (the parsers call nothing of the platform).
#pragma once

#include <cstdint>

typedef int BOOL;
typedef std::uintptr_t ULONG_PTR;
typedef struct HWND__ *HWND;
#define TRUE 1
#define FALSE 0
