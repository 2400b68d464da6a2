// QUILLON.EXE as a whole process: a product folder of the test's, the
// owner stand-in and the update server stand-in.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

// The owner program: started first, its window handed to the client.
class owner_program {
public:
    explicit owner_program(const std::wstring &record, const std::wstring &more = L"")
        : record_(record), process_(L"owner.exe", L"\"/record:" + record + L"\"" + more) {
        for (int i = 0; i < 200 && handle_ == 0; ++i) {
            std::smatch m;
            std::string text = read_file(record_);
            if (std::regex_search(text, m, std::regex("hwnd (\\d+)"))) handle_ = std::stoul(m[1]);
            else Sleep(50);
        }
    }
    ~owner_program() {
        if (handle_) PostMessageW(window(), WM_USER + 99, 0, 0);
        process_.wait(5000);
    }
    HWND window() const { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle_)); }
    std::wstring option() const { return L"/OWNER:" + std::to_wstring(handle_); }
    // The check results it was sent, in order.
    std::vector<int> results() const {
        std::vector<int> out;
        std::string text = read_file(record_);
        std::regex line("message 0x0421 wParam=(-?\\d+)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back(std::stoi((*it)[1]));
        return out;
    }

private:
    std::wstring record_;
    child_process process_;
    unsigned long handle_ = 0;
};

// Killing the client at any point must leave the settings and the database whole.

// The route planner's own 20,000 keys after ours: a settings file of over 1 MB.
inline std::string with_planner_keys(std::string ini) {
    for (int s = 0; s < 20; ++s) {
        ini += "[ROUTE" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 1000; ++k)
            ini += "Station" + std::to_string(k) + "=\x93\x8c\x8b\x9e\x89\x77," + std::to_string(s * 1000 + k) +
                   ",\x90\x56\x8a\xb2\x90\xfc" + std::string(20, 'x') + "\r\n";
    }
    return ini;
}

// The settings text without the lines of these keys (ours, which a run may change).
inline std::string without_keys(std::string text, std::initializer_list<const char *> keys) {
    for (const char *key : keys)
        for (std::size_t at; (at = text.find("\n" + std::string(key) + "=")) != std::string::npos;)
            text.erase(at + 1, text.find("\r\n", at + 1) + 2 - (at + 1));
    return text;
}

// Ends the process by its id at once, as a crash or the task manager would;
// whether it was still running then.
inline bool kill_by_id(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return false;
    TerminateProcess(process, 99);
    WaitForSingleObject(process, 10000);
    DWORD code = 0;
    const bool killed = GetExitCodeProcess(process, &code) && code == 99;
    CloseHandle(process);
    return killed;
}

// A file seen to change since the watch began: a rewrite in place has cut it then.
class file_watch {
public:
    explicit file_watch(const std::wstring &path) : path_(path) { GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &before_); }
    bool changed() const {
        WIN32_FILE_ATTRIBUTE_DATA seen{};
        return GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &seen) &&
               (seen.nFileSizeLow != before_.nFileSizeLow || CompareFileTime(&seen.ftLastWriteTime, &before_.ftLastWriteTime) != 0);
    }

private:
    std::wstring path_;
    WIN32_FILE_ATTRIBUTE_DATA before_{};
};

// Rounds of a kill test: a few in the normal run, QUILLON_KILL_ROUNDS for a long one.
inline int kill_rounds(int normal) {
    if (const char *n = std::getenv("QUILLON_KILL_ROUNDS")) return std::max(1, std::atoi(n));
    return normal;
}

class Client : public testing::Test {
protected:
    temp_folder product;
    std::wstring answers = peer_folder("PEER_ANSWER_DIR");
    std::wstring name = L"client" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount());

    void SetUp() override {
        std::string ini = "[QUILLON]\r\nUPDURL=http://" + utf8(peer("PEER_HTTP")) + "/answers/" + utf8(name) +
                          "/cgi-bin/update.cgi\r\n[MAIN]\r\nINSTALLED=P1,P2\r\n";
        write_file(product / L"VESTRA.INI", ini);
        std::string index(80, '\0');
        std::memcpy(&index[48], "LINORA", 6);
        std::memcpy(&index[72], "2612", 4);
        write_file(product / L"jr_idx.dat", index);
        write_file(product / L"jikoku.idx", "data\\shinkan.jdi\t3\t31\r\n");
        write_file(product / L"lumet.dat",
                   "101\t7\t1\t0\t100\tb101.dat\tTokyo\tA bus\r\n"
                   "205\t9\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n"
                   "301\t3\t0\t0\t300\tb301.dat\tOsaka\tC bus\r\n");
    }
    void TearDown() override {
        DeleteFileW((answers + L"\\" + name + L".dat").c_str());
        DeleteFileW((answers + L"\\" + name + L".request").c_str());
    }

    int run(const std::wstring &arguments) {
        child_process client(L"QUILLON.EXE", arguments, product.path());
        return client.wait(60000);
    }
    void answer(const std::string &text) { write_file(answers + L"\\" + name + L".dat", text); }
    std::string request() {
        std::wstring path = answers + L"\\" + name + L".request";
        std::string text = read_file(path);
        DeleteFileW(path.c_str());
        return text;
    }
    int last_access() {
        return static_cast<int>(GetPrivateProfileIntW(L"QUILLON", L"LAST_ACCESS", 0, (product / L"VESTRA.INI").c_str()));
    }
    std::string log() { return read_file(product / L"QUILLON.LOG"); }
    void ini(const wchar_t *key, const std::wstring &value) {
        WritePrivateProfileStringW(L"QUILLON", key, value.c_str(), (product / L"VESTRA.INI").c_str());
    }
    // Removes a folder of files the server published for a test, and the folder.
    static void remove_published(const std::wstring &folder) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileW((folder + L"\\" + found.cFileName).c_str());
            while (FindNextFileW(h, &found));
            FindClose(h);
        }
        RemoveDirectoryW(folder.c_str());
    }
};

}  // namespace testing_support
