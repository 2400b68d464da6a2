// The bus-data library lumet.dll, an outside component: the interface the
// client relies on. Strings are narrow: the database path UTF-8, others in
// the calling thread's ANSI code page.
#pragma once

#include <cstdint>

#ifdef LUMET_BUILDING_DLL
#define LUMET_API __declspec(dllexport)
#else
#define LUMET_API __declspec(dllimport)
#endif

struct lumet_company {
    std::int32_t code;
    char name[192];
    std::int32_t version;
    char hidden;  // LUMET_YES: neither offered for adding nor listed as removable
    char reserved[3];
    char file[64];
    std::uint32_t size;
};

struct lumet_company_ex : lumet_company {
    char prefecture[16];
};

class LUMET_API lumet_const {
public:
    static const char LUMET_YES;
};

extern "C" {
LUMET_API int lumet_open(const char *utf8_path);
LUMET_API int lumet_close();
LUMET_API int lumet_update(const char *path);
LUMET_API int lumet_get_list(const char *prefecture, int capacity, lumet_company *records);
LUMET_API int lumet_get_installed(int capacity, lumet_company_ex *records);
LUMET_API int lumet_get_info(int code, lumet_company_ex *record);
LUMET_API int lumet_add(const char *name);
LUMET_API int lumet_remove(const char *name);
LUMET_API int lumet_commit();
LUMET_API int lumet_rollback();
}
