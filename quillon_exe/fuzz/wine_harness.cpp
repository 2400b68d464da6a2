// In-process mutation fuzzing under Wine, for what needs the platform: the
// answer loader (code page 932, the URL splitter), the command line against
// the platform's own splitting, and the settings values with the code
// page's lead bytes and the platform's clock.
//   quillon_fuzz.exe answer|command_line|settings RUNS SEED
// Exit 0: all inputs ran; 2: a property failed or an exception escaped;
// 3: a crash; 4: an input ran longer than 10 s. The input is then written
// to crash-<target>.bin in the current folder.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command_line_info.h"
#include "elevation_args.h"
#include "fuzz_common.h"
#include "ini_edit.h"
#include "japanese_text.h"
#include "last_access.h"
#include "settings.h"
#include "update_dat.h"

namespace {

// The target name from the command line, narrowed to char. It names the kept crash file and
// appears in every message.
std::string target;
std::string current;  // the input being run
// started_at and busy are shared with the watchdog thread. The main loop stores started_at before
// it sets busy, and clears busy after each run, so the watchdog only times an input while one is
// running.
std::atomic<unsigned long long> started_at{0};
std::atomic<bool> busy{false};

// Writes the current input in binary mode, so NUL and high bytes are kept exactly, over any
// earlier crash file of the same target. It then reports on stderr; if the file cannot be opened,
// only the message remains.
void keep_input(const char *why) {
    std::string name = "crash-" + target + ".bin";
    if (FILE *f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(current.data(), 1, current.size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "fuzz %s: %s, input of %u bytes kept in %s\n", target.c_str(), why,
                 static_cast<unsigned>(current.size()), name.c_str());
    std::fflush(stderr);
}

// The unhandled-exception filter that wmain installs. It formats the exception code as eight hex
// digits, keeps the input and ends the process with 3 without returning to the filter chain.
LONG WINAPI on_crash(EXCEPTION_POINTERS *e) {
    char why[64];
    std::snprintf(why, sizeof why, "crash 0x%08lx", e->ExceptionRecord->ExceptionCode);
    keep_input(why);
    ExitProcess(3);
}

// Every property check and both exception handlers in wmain use this. It never returns, so code
// after a check needs no else.
[[noreturn]] void fail(const char *why) {
    keep_input(why);
    ExitProcess(2);
}

// Tokens that case 5 of mutate inserts whole: keys, line ends, escape sequences, the largest
// 32-bit unsigned value and one past it, switch prefixes and quoting characters. The last entry is
// empty as a C string, and mutate turns it into one zero byte.
const char *const dictionary[] = {
    "title=", "url=", "size=", "bus_url=", "result=", ".wran=", "=", "\r\n", "\n", "\x1b$B", "\x1b(J", "\x1b(B",
    "\x1b$@", "\x1b", "http://h.example/a.exe", "https://[::1]:8443/x", "4294967295", "4294967296", "\x8e\xb1",
    "\xa4\xa2", "\x82\xa0", "\x83]", "[QUILLON]", "LAST_ACCESS=", "/INI:", "/log:", "/owner:0x", "/title:", "\\\"",
    "\\\\", "\"", " ", "\t", "http=", ":8080", ";", "\xff\xfe", "\0",
};

// Applies one to eight random edits to a copy of s, each chosen evenly among eight kinds, then
// caps the result at 20000 bytes. pick(n) draws from 0..n-1 and returns 0 for n = 0, so an insert
// position drawn with pick(size + 1) can also append at the end.
std::string mutate(std::mt19937 &random, std::string s, const std::vector<std::string> &pool) {
    auto pick = [&](std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random) : 0; };
    const int steps = 1 + static_cast<int>(pick(8));
    for (int step = 0; step < steps; ++step) {
        switch (pick(8)) {
        case 0: if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1 << pick(8)); break;
        case 1: if (!s.empty()) s[pick(s.size())] = static_cast<char>(pick(256)); break;
        case 2: s.insert(pick(s.size() + 1), 1, static_cast<char>(pick(256))); break;
        // Erases at least one byte and at most all of the rest from a random position. With size
        // 10 and at = 7, pick(3) + 1 removes 1 to 3 bytes.
        case 3: if (!s.empty()) { std::size_t at = pick(s.size()); s.erase(at, pick(s.size() - at) + 1); } break;
        // Copies up to 64 bytes from one position of s and inserts them at another. substr stops
        // at the end, so a copy taken near the end is shorter.
        case 4: if (!s.empty()) { std::size_t at = pick(s.size()); s.insert(pick(s.size() + 1), s.substr(at, pick(64) + 1)); } break;
        case 5: {
            const char *word = dictionary[pick(std::size(dictionary))];
            s.insert(pick(s.size() + 1), *word ? std::string(word) : std::string(1, '\0'));
            break;
        }
        case 6: {
            // Splices the tail of another pool entry, from a random offset, into s.
            const std::string &other = pool[pick(pool.size())];
            if (!other.empty()) s.insert(pick(s.size() + 1), other.substr(pick(other.size())));
            break;
        }
        // Truncates to a random shorter length, possibly zero, but only when s holds more than one
        // byte.
        default: if (s.size() > 1) s.resize(pick(s.size())); break;
        }
    }
    if (s.size() > 20000) s.resize(20000);
    return s;
}

// Checks three properties: the loader's result stays among the accepted codes, every parsed file
// keeps its URL, and no line gets longer when LineToShiftJis converts it.
void run_answer(const std::string &bytes) {
    update_dat a;
    int r = a.parse(bytes);
    // Accepted results are 0, -1 and -3 through -8. Anything above 0, -2, or anything below -8
    // fails.
    if (r > 0 || r == -2 || r < -8) fail("loader result out of its range");
    for (const auto &u : a.updaters)
        for (const auto &f : u.files)
            if (f.url.empty()) fail("a file without its URL");
    // Lines are split at LF with any CR kept. A last line without LF is still checked, and a
    // trailing LF adds no empty line.
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? bytes.size() : end + 1;
        if (LineToShiftJis(line).size() > line.size()) fail("a line grew in Shift_JIS");
    }
}

// Reads the bytes as UTF-16 units and splits them into arguments with fuzz::arguments. It then
// checks that ParseCommandLine keeps mode within 0..5. Finally it checks that the line from
// BuildElevatedParameters, split again by the platform, gives back every argument followed by one
// added /ERASE.
void run_command_line(const std::string &bytes) {
    const std::vector<std::wstring> args =
        fuzz::arguments(fuzz::units(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()));
    CMyCommandLineInfo info;
    ParseCommandLine(info, args);
    if (info.mode < 0 || info.mode > 5) fail("mode out of range");
    auto full = [](const std::wstring &p) { return L"C:\\Product Dir\\" + p; };
    // CommandLineToArgvW parses the first token by its own rules, so a plain program name goes
    // first and is dropped below.
    const std::wstring line = L"Q.EXE " + BuildElevatedParameters(args, full);
    int count = 0;
    LPWSTR *parsed = CommandLineToArgvW(line.c_str(), &count);
    if (!parsed) fail("the platform could not split the line");
    // Drops the program name. The array is freed with LocalFree, as CommandLineToArgvW requires.
    std::vector<std::wstring> got(parsed + 1, parsed + count);
    LocalFree(parsed);
    // The size check comes first, so back() is only read from a vector that has at least one
    // element.
    if (got.size() != args.size() + 1 || got.back() != L"/ERASE") fail("arguments lost or added");
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring &a = args[i];
        if (got[i] == a) continue;
        const std::size_t colon = a.find(L':');
        // An argument may come back unchanged, or with everything after its first colon passed
        // through full. For example, /INI:dir may come back as /INI:C:\Product Dir\dir. An
        // argument without a colon must come back exactly as it went in.
        if (colon == std::wstring::npos || got[i] != a.substr(0, colon + 1) + full(a.substr(colon + 1)))
            fail("an argument changed");
    }
}

// Asks the platform whether a byte starts a two-byte character in the current ANSI code page, so
// SetIniValue runs against the real code page.
bool ansi_lead_byte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// The first three bytes are parameters and the rest is text. Byte 0 gives the address length
// (0..15 UTF-16 units) and the section-name length (0..7). Byte 1 gives the port (a multiple of
// 31, at most 7905) and the value length (0..23). Byte 2 gives the access kind (0..4) and, by its
// bit 8, whether a value is passed at all.
void run_settings(const std::string &bytes) {
    if (bytes.size() < 3) return;
    Setting s;
    // 7 is one of the types the range check accepts, so a type the evaluation leaves alone passes.
    s.proxyType = 7;
    std::wstring list = fuzz::units(reinterpret_cast<const std::uint8_t *>(bytes.data()) + 3, bytes.size() - 3);
    s.proxyAddress = list.substr(0, static_cast<unsigned char>(bytes[0]) % 16);
    s.proxyPort = static_cast<unsigned char>(bytes[1]) * 31;
    const unsigned access = static_cast<unsigned char>(bytes[2]) % 5;
    EvaluateProxyAnswer({access, list, L""}, s);
    // After the evaluation, only types 0, 1, 2 and 7 pass.
    if (s.proxyType < 0 || (s.proxyType > 2 && s.proxyType != 7)) fail("proxy type out of range");
    const std::string text = bytes.substr(3);
    std::optional<std::string> value;
    if (bytes[2] & 8) value = text.substr(0, static_cast<unsigned char>(bytes[1]) % 24);
    // The results of SetIniValue are not checked; these calls fail the run only by crashing,
    // throwing or hanging.
    SetIniValue(text, "QUILLON", "LAST_ACCESS", value, ansi_lead_byte);
    SetIniValue(text, text.substr(0, static_cast<unsigned char>(bytes[0]) % 8), "A", value, ansi_lead_byte);
    int packed = 0;
    // Copies the first four input bytes in memory order into packed. With exactly three input
    // bytes, the fourth byte of packed stays zero.
    std::memcpy(&packed, bytes.data(), std::min<std::size_t>(bytes.size(), 4));
    // Checks that SecondsSinceLastAccess, which reads the platform clock, yields a value exactly
    // when UnpackLastAccess does.
    if (SecondsSinceLastAccess(packed).has_value() != UnpackLastAccess(packed).has_value()) fail("clock disagrees");
}

// Returns the starting pool for a target. Any other name gets the settings seeds, but wmain
// rejects unknown names before this is called.
std::vector<std::string> seeds_for(const std::string &t) {
    if (t == "answer")
        return {
            "result=0\r\ntitle=a=b\r\nurl=https://h.example/one.exe\r\nsize=  12abc\r\nurl=https://h.example/two.exe\r\n"
            "size=4294967295\r\ntitle=second\r\nurl=http://h.example/three.exe\r\nbus_url=http://h.example/b.dat\r\n.wran=x\r\n",
            "title=\x8e\x9e\x8d\x8f\x95\x5c\x83" "f\x81[\x83^ 2026\x94N12\x8c\x8e\x94\xc5\r\n",
            "title=\xbb\xfe\xb9\xef\xc9\xbd\xa5\xc7\xa1\xbc\xa5\xbf 2026\xc7\xaf" "12\xb7\xee\xc8\xc7\r\n",
            "title=\x1b$B;~9oI=%G!<%?\x1b(B 2026\x1b$BG/\x1b(B12\x1b$B7nHG\x1b(B\r\n",
            "\x1b$B%P%9O)@~\x1b(B\r\n\x1b(Jtitle=x\r\n"};
    if (t == "command_line") {
        // Reinterprets the wide string as raw bytes, two per unit as on Windows, so fuzz::units
        // can read them back.
        auto wide = [](const std::wstring &w) { return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2); };
        return {wide(L"/INI:.\\VESTRA.INI\0/LOG:.\\QUILLON.LOG\0/OWNER:0x1f\0/CHECK"),
                wide(L"/title:Linora\\\0/title:say \"hi\"\0/opt:-x\0/rescue\0-u3"), wide(L"/INI:dir\\\0/LOG:a\"b c\0\0/force")};
    }
    // The first three bytes of each seed are the parameters that run_settings reads.
    return {"\x05\x10\x03http://proxy.example:8080;ftp=f:21\r\n[QUILLON]\r\nLAST_ACCESS=1\r\n[MAIN]\r\nX=1\r\n",
            "\x00\x00\x0bh:99999999999;[\x83]\r\nA=1\r\n", std::string("\x6d\x1a\x1f\x7e", 4)};
}

}  // namespace

// Picks the target, installs the crash filter and the watchdog, then runs RUNS mutated inputs
// drawn from the pool. The same SEED repeats the same sequence of mutations. Exit code 64 means
// bad usage or an unknown target.
int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quillon_fuzz.exe answer|command_line|settings RUNS [SEED]\n");
        return 64;
    }
    for (const wchar_t *p = argv[1]; *p; ++p) target += static_cast<char>(*p);
    const unsigned long long runs = _wcstoui64(argv[2], nullptr, 10);
    // Without SEED, the tick count is used. The seed is printed at the end so the run can be
    // repeated.
    const unsigned seed = argc > 3 ? static_cast<unsigned>(_wtoi(argv[3])) : GetTickCount();
    void (*run)(const std::string &) = target == "answer" ? run_answer
                                       : target == "command_line" ? run_command_line
                                       : target == "settings" ? run_settings
                                                              : nullptr;
    if (!run) return 64;
    SetUnhandledExceptionFilter(on_crash);
    // The watchdog wakes every second, so a hanging input is caught between 10 and about 11
    // seconds after it started.
    std::thread([] {
        for (;;) {
            Sleep(1000);
            if (busy && GetTickCount64() - started_at > 10000) {
                keep_input("no end within 10 s");
                ExitProcess(4);
            }
        }
    }).detach();

    std::mt19937 random(seed);
    std::vector<std::string> pool = seeds_for(target);
    const DWORD begin = GetTickCount();
    for (unsigned long long i = 0; i < runs; ++i) {
        // The mutated input is stored in current before it runs, so every exit path (crash,
        // failure, timeout) can write it.
        current = mutate(random, pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)], pool);
        started_at = GetTickCount64();
        busy = true;
        try {
            run(current);
        } catch (const std::exception &e) {
            fail(e.what());
        } catch (...) {
            fail("an exception");
        }
        busy = false;
        // Keep some inputs to grow from, so that mutations stack up.
        if (i % 97 == 0 && pool.size() < 256) pool.push_back(current);
    }
    // The unsigned subtraction of tick counts still gives the right elapsed time across one wrap
    // of GetTickCount.
    std::printf("fuzz %s: %llu inputs, seed %u, %lu ms\n", target.c_str(), runs, seed,
                static_cast<unsigned long>(GetTickCount() - begin));
    return 0;
}
