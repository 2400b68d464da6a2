// Helper of the installer tests: a program for "exe" operations. Appends its
// arguments to ran.txt beside itself, sleeps the milliseconds given second,
// and ends with the exit code given first.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string record(self);
    record = record.substr(0, record.find_last_of('\\') + 1) + "ran.txt";
    if (FILE *f = std::fopen(record.c_str(), "ab")) {
        std::fprintf(f, "%s\n", GetCommandLineA());
        std::fclose(f);
    }
    if (argc > 2) Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
