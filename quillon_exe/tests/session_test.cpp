// Whole update sessions of QUILLON.EXE against the update server stand-in,
// with stand-in update programs, driven through the dialogs' windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "desktop_screenshot.h"
#include "file_hash.h"
#include "publisher_signing.h"
#include "test_support.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

const std::wstring info_caption = L"情報";
const std::wstring select_caption = L"ソフトウェア・アップデート";
const std::wstring download_caption = L"ファイルのダウンロードとアップデート";
const std::wstring box_caption = L"ソフトウェア・アップデート";

std::wstring bin_folder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

struct find_dialog {
    DWORD pid;
    const std::wstring *caption;
    int control;
    HWND found;
};

BOOL CALLBACK match_dialog(HWND window, LPARAM l) {
    auto *s = reinterpret_cast<find_dialog *>(l);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != s->pid || !IsWindowVisible(window) || window_text(window) != *s->caption) return TRUE;
    if (!GetDlgItem(window, s->control)) return TRUE;
    s->found = window;
    return FALSE;
}

// A visible dialog of the process with that caption and holding that control, now.
HWND visible_dialog(DWORD pid, const std::wstring &caption, int control) {
    find_dialog s{pid, &caption, control, nullptr};
    EnumWindows(match_dialog, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// A dialog of the process with that caption and holding that control.
HWND wait_dialog(DWORD pid, const std::wstring &caption, int control, DWORD timeout_ms = 30000) {
    ULONGLONG until = GetTickCount64() + timeout_ms;
    do {
        find_dialog s{pid, &caption, control, visible_dialog(pid, caption, control)};
        if (s.found) {
            Sleep(150);  // let it finish its start
            return s.found;
        }
        Sleep(50);
    } while (GetTickCount64() < until);
    return nullptr;
}

void wait_gone(HWND window) {
    for (int i = 0; i < 200 && IsWindow(window); ++i) Sleep(25);
}

std::wstring load_ini(const std::wstring &ini, const wchar_t *key) {
    wchar_t value[512];
    GetPrivateProfileStringW(L"QUILLON", key, L"(none)", value, 512, ini.c_str());
    return value;
}

class Session : public Client {
protected:
    std::wstring files = answers + L"\\" + name + L".files";
    std::wstring counter = name + L"-cnt";
    DWORD program_size = 0;

    void SetUp() override {
        Client::SetUp();
        CreateDirectoryW(files.c_str(), nullptr);
        ini(L"CNTURL", L"http://" + peer("PEER_HTTP") + L"/answers/" + counter + L"/cgi-bin/dlcnt/dlcnt.cgi");
        ini(L"FIRST_INFO", L"0");
        ini(L"SECOND_INFO", L"0");
        ini(L"PROXY_TYPE", L"0");
    }
    void TearDown() override {
        Client::TearDown();
        remove_published(files);
        DeleteFileW((answers + L"\\" + counter + L".request").c_str());
    }
    // Publishes the stand-in update program under `file`, signed with the demo key; its URL.
    std::string publish(const std::wstring &file) {
        EXPECT_TRUE(CopyFileW((bin_folder() + L"update_program.exe").c_str(), (files + L"\\" + file).c_str(), FALSE));
        sign_file(files + L"\\" + file);
        WIN32_FILE_ATTRIBUTE_DATA a{};
        GetFileAttributesExW((files + L"\\" + file).c_str(), GetFileExInfoStandard, &a);
        program_size = a.nFileSizeLow;
        return file_url(file);
    }
    std::string file_url(const std::wstring &file) {
        return "http://" + utf8(peer("PEER_HTTP")) + "/answers/" + utf8(name) + "/files/" + utf8(file);
    }
    std::string program_entry(const std::string &title, const std::wstring &file, int size_change = 0) {
        std::string url = publish(file);
        return "title=" + title + "\r\nurl=" + url + "\r\nsize=" + std::to_string(program_size + size_change) + "\r\n";
    }
    std::string ran() { return read_file(product / L"update_programs.txt"); }
    std::wstring start(const std::wstring &more = L"") { return L"/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG" + more; }
    // Presses "開始" in the selection, checking it offers `lines` lines.
    void choose_all(DWORD pid, int lines) {
        HWND select = wait_dialog(pid, select_caption, 1011);
        ASSERT_NE(select, nullptr);
        EXPECT_EQ(SendMessageW(GetDlgItem(select, 1011), LB_GETCOUNT, 0, 0), lines);
        press(select, IDOK);
        wait_gone(select);
    }
    // Presses OK in the closing information, returning what it said (and in
    // `owner`, the window that owns it).
    std::wstring close_info(DWORD pid, HWND *owner = nullptr) {
        HWND info = wait_dialog(pid, info_caption, 1017, 60000);
        if (!info) return L"(none)";
        std::wstring text = item_text(info, 1013);
        if (owner) *owner = GetWindow(info, GW_OWNER);
        press(info, IDOK);
        wait_gone(info);
        return text;
    }
};

TEST_F(Session, ProgramWithExitCodeZero) {
    owner_program owner(product / L"owner.txt");
    ini(L"FIRST_INFO", L"1");
    ini(L"SECOND_INFO", L"1");
    answer("result=0\r\n" + program_entry("更新A", L"a_exit0.exe") + "bus_url=" + file_url(L"bus.dat") + "\r\n");
    write_file(files + L"\\bus.dat", "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n");
    sign_file(files + L"\\bus.dat");
    child_process client(L"QUILLON.EXE", start(L" " + owner.option()), product.path());

    // Opening information: OK and Cancel, message 201; its box ticked.
    HWND info = wait_dialog(client.id(), info_caption, 1017);
    ASSERT_NE(info, nullptr);
    // Not modeless: the session's dialogs belong to the owner window.
    EXPECT_EQ(GetWindow(info, GW_OWNER), owner.window());
    EXPECT_EQ(item_text(info, 1013), L"アップデートを開始します。\nこのプログラムは、インターネットを利用して新しい時刻表などの更新ファイルを受け取ります。"
                                     L"ダイヤルアップでインターネットに接続されている方は回線を接続してください。準備はよろしいですか？");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(info, IDCANCEL)));
    SendMessageW(GetDlgItem(info, 1017), BM_CLICK, 0, 0);
    press(info, IDOK);
    wait_gone(info);

    HWND select = wait_dialog(client.id(), select_caption, 1011);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(GetWindow(select, GW_OWNER), owner.window());
    choose_all(client.id(), 1);
    HWND closing = wait_dialog(client.id(), info_caption, 1017, 60000);
    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(GetWindow(closing, GW_OWNER), nullptr);  // after a success it stands alone
    EXPECT_EQ(item_text(closing, 1013), L"アップデートを終了しました。\nダイヤルアップでインターネットに接続されている方は、回線を切断しても大丈夫です。");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(closing, IDCANCEL)));
    SendMessageW(GetDlgItem(closing, 1017), BM_CLICK, 0, 0);
    press(closing, IDOK);
    EXPECT_EQ(client.wait(30000), 0);

    // The program ran hidden with the documented command line, in the product folder.
    std::string line = ran();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("a_exit0\\.exe\\|\"([^\"]+)\\\\a_exit0\\.exe\" /auto /command=1 /ins=(\\S+) "
                                                      "/silent \"([^\"]+)\\\\a_exit0\"\\|(.+)\r\n")))
        << line;
    EXPECT_EQ(m[1].str(), m[3].str());
    EXPECT_EQ(m[2].str(), utf8(product.path()));
    EXPECT_EQ(m[4].str(), utf8(product.path()));

    std::string text = log();
    EXPECT_NE(text.find("CQuillonApp::DoAction| lumet_commit() called. [0]"), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
    EXPECT_NE(text.find("CDownloadDlg::ThreadProc| " + std::string(66, '+') + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("CDownloadDlg::ThreadProc| Run: \""), std::string::npos);
    // The bus package was applied and committed; start-up copied the store back.
    EXPECT_NE(read_file(product / L"lumet.dat").find("205\t10\t"), std::string::npos);
    // The counter heard of the file, the owner was asked to close.
    EXPECT_NE(read_file(answers + L"\\" + counter + L".request").find("\"body\": \"dllist=a_exit0.exe,\""), std::string::npos);
    EXPECT_NE(read_file(product / L"owner.txt").find("message 0x0463 wParam=0 lParam=0"), std::string::npos);
    // Both boxes ticked: neither information comes again.
    EXPECT_EQ(load_ini(product / L"VESTRA.INI", L"FIRST_INFO"), L"0");
    EXPECT_EQ(load_ini(product / L"VESTRA.INI", L"SECOND_INFO"), L"0");
}

TEST_F(Session, FailedProgramKeptForRerunAndWrongSizeSkipped) {
    // The first updater's file is one byte short of what the answer says.
    answer("result=0\r\n" + program_entry("壊れた更新", L"a_exit0.exe", 1) + program_entry("更新B", L"b_exit3.exe"));
    CreateDirectoryW((product / L"UpdateProgram").c_str(), nullptr);
    write_file(product / L"UpdateProgram\\b_exit3.exe", "older copy");
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 2);

    std::vector<box_answer> boxes{{box_caption, IDOK}};
    EXPECT_EQ(answer_boxes_and_wait(client.handle(), client.id(), boxes, 60000), 0);
    ASSERT_TRUE(boxes[0].seen);
    const std::wstring kept = product / L"UpdateProgram\\b_exit3.exe";
    EXPECT_EQ(boxes[0].text, L"アップデートに失敗しました。\nアップデートを再実行するには、次のファイルを実行してください。\n\n" + kept);
    EXPECT_EQ(read_file(kept), read_file(files + L"\\b_exit3.exe"));

    std::string line = ran();
    EXPECT_EQ(line.find("a_exit0.exe"), std::string::npos) << line;
    EXPECT_NE(line.find("b_exit3.exe|"), std::string::npos);
    std::string text = log();
    const std::string p = utf8(product.path());
    for (const std::string &expected : std::vector<std::string>
         {"CDownloadDlg::ThreadProc|  failed. (3)\r\n", "|   PathAppend( \"" + p + "\", \"UpdateProgram\" )\r\n",
          "|    succeeded. (" + p + "\\UpdateProgram)\r\n", "|   PathIsDirectory( \"" + p + "\\UpdateProgram\" )\r\n",
          "|    =b_exit3.exe\r\n", "|   PathFileExists( \"" + p + "\\UpdateProgram\\b_exit3.exe\" )\r\n",
          "|    succeeded.\r\n", "\\b_exit3.exe\", \"" + p + "\\UpdateProgram\\b_exit3.exe\", FALSE )\r\n",
          "CDownloadDlg::CheckSize| GetFileSize() = ", "CQuillonApp::DoAction| end. [0]",
          "CQuillonApp::DoAction| lumet_rollback() called. [0]"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_NE(read_file(answers + L"\\" + counter + L".request").find("\"body\": \"dllist=b_exit3.exe,\""), std::string::npos);
}

// The copy for a rerun goes beside the older one and then takes its place:
// when it cannot, the older copy is still there. Here another program holds
// the older copy open, letting it be deleted but not replaced.
TEST_F(Session, FailedCopyForRerunKeepsTheOlderCopy) {
    answer("result=0\r\n" + program_entry("更新B", L"b_exit3.exe"));
    const std::wstring kept = product / L"UpdateProgram\\b_exit3.exe";
    CreateDirectoryW((product / L"UpdateProgram").c_str(), nullptr);
    write_file(kept, "older copy");
    HANDLE held = CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 1);
    std::vector<box_answer> boxes{{box_caption, IDOK}};
    EXPECT_EQ(answer_boxes_and_wait(client.handle(), client.id(), boxes, 60000), 0);
    CloseHandle(held);
    EXPECT_FALSE(boxes[0].seen) << utf8(boxes[0].text);
    EXPECT_EQ(read_file(kept), "older copy");
    std::string text = log();
    EXPECT_NE(text.find("\\b_exit3.exe\", \"" + utf8(kept) + "\", FALSE )\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
    // Nothing but the older copy is left in the folder.
    WIN32_FIND_DATAW found;
    int entries = 0;
    HANDLE h = FindFirstFileW((product / L"UpdateProgram\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do entries += found.cFileName[0] != L'.';
        while (FindNextFileW(h, &found));
        FindClose(h);
    }
    EXPECT_EQ(entries, 1);
}

// Downloads of one name, or of a working file's name, each get a folder of
// their own: every program runs with its own content under the name it was
// published with, a rejected one takes nothing of another's with it, and no
// working file is overwritten.
TEST_F(Session, DownloadsOfOneNameKeepTheirOwnContent) {
    // A's setup.exe notes its runs in update_programs.txt, B's (the stand-in
    // of the bus-data manager) in the journal: which ran tells whose content.
    const std::wstring journal = product / L"journal.txt";
    ASSERT_TRUE(SetEnvironmentVariableW(L"STAND_IN_JOURNAL", journal.c_str()));
    // Publishes a program under a path of the server's; its answer lines,
    // with a size that many bytes more than it has.
    auto publish_as = [&](const wchar_t *program, const std::wstring &folder, const std::wstring &file, int more = 0) {
        const std::wstring target = files + L"\\" + (folder.empty() ? file : folder + L"\\" + file);
        CreateDirectoryW((files + L"\\" + folder).c_str(), nullptr);
        EXPECT_TRUE(CopyFileW((bin_folder() + program).c_str(), target.c_str(), FALSE));
        sign_file(target);
        return "url=" + file_url(folder.empty() ? file : folder + L"/" + file) + "\r\nsize=" +
               std::to_string(read_file(target).size() + more) + "\r\n";
    };
    const std::string database = read_file(product / L"lumet.dat");
    const struct {
        const char *what;
        int b_lacks;  // bytes B's file has less than its size line says
        bool b_runs;
    } cases[] = {{"both whole", 0, true}, {"B one byte short", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW((product / L"update_programs.txt").c_str());
        DeleteFileW(journal.c_str());
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        write_file(product / L"lumet.dat", database);
        answer("result=0\r\ntitle=A\r\n" + publish_as(L"update_program.exe", L"a", L"setup.exe") + "title=B\r\n" +
               publish_as(L"Keldmar.EXE", L"b", L"setup.exe", c.b_lacks) + "title=W\r\n" +
               publish_as(L"update_program.exe", L"", L"lumet.dat") + publish_as(L"update_program.exe", L"", L"update.dat"));
        child_process client(L"QUILLON.EXE", start(), product.path());
        choose_all(client.id(), 3);
        std::vector<box_answer> boxes{{box_caption, IDOK}, {box_caption, IDOK}};
        EXPECT_EQ(answer_boxes_and_wait(client.handle(), client.id(), boxes, 60000), 0);
        const std::string line = ran(), noted = read_file(journal), text = log();
        // A's content ran once, under A's name; B's only when B was whole.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 3) << line;
        EXPECT_EQ(line.rfind("setup.exe|"), line.find("setup.exe|")) << line;
        EXPECT_EQ(noted.find("setup.exe /auto /command=1 /ins="), c.b_runs ? 0u : std::string::npos) << noted;
        // The working files are untouched; each program lies in a folder of its own.
        EXPECT_TRUE(read_file(product / L"lumet.dat") == database);
        std::smatch work;
        ASSERT_TRUE(std::regex_search(text, work, std::regex("Working Directory: ([^\r]+)\r\n")));
        std::vector<std::string> folders;
        const std::regex run_line("\\| Run: \"([^\"]+)\\\\[^\"\\\\]+\" /auto");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), run_line); it != std::sregex_iterator(); ++it)
            folders.push_back((*it)[1]);
        EXPECT_EQ(folders.size(), c.b_runs ? 4u : 3u) << text;
        for (const std::string &folder : folders) EXPECT_NE(folder, work[1].str());
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end());
        EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
    }
    SetEnvironmentVariableW(L"STAND_IN_JOURNAL", nullptr);
    for (const wchar_t *sub : {L"a", L"b"}) {
        DeleteFileW((files + L"\\" + sub + L"\\setup.exe").c_str());
        DeleteFileW((files + L"\\" + sub + L"\\setup.exe.sig").c_str());
        RemoveDirectoryW((files + L"\\" + sub).c_str());
    }
}

// A file whose content differs from the answer's hash is not run; its right twin is.
TEST_F(Session, ContentHashDecidesWhatRuns) {
    auto with_hash = [&](const std::string &title, const std::wstring &file, const std::string &hash) {
        std::string entry = program_entry(title, file);
        return entry + "sha256=" + hash + "\r\n";
    };
    std::string good = program_entry("x", L"c_exit0.exe");  // publishes it, to hash it
    std::wstring hex;
    ASSERT_TRUE(FileSha256(files + L"\\c_exit0.exe", hex));
    std::string right = utf8(hex);
    std::string wrong = right;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    answer("result=0\r\n" + with_hash("差し替えられた更新", L"a_exit0.exe", wrong) + with_hash("更新C", L"c_exit0.exe", right));
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 2);
    EXPECT_EQ(client.wait(60000), 0);
    std::string line = ran();
    EXPECT_EQ(line.find("a_exit0.exe"), std::string::npos) << line;
    EXPECT_NE(line.find("c_exit0.exe|"), std::string::npos) << line;
    std::string text = log();
    EXPECT_NE(text.find("CQuillonApp::DumpUpdateDat| updaters[0].files[0].sha256 = " + wrong + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("CDownloadDlg::CheckHash| SHA-256(\""), std::string::npos);
    EXPECT_NE(text.find(", expected " + wrong + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
    EXPECT_NE(read_file(answers + L"\\" + counter + L".request").find("\"body\": \"dllist=c_exit0.exe,\""), std::string::npos);
}

// Only what the publisher signed runs. Each row is an updater of one
// program with the right size and SHA-256 in the answer; what differs is
// its signature, served beside it as "<file>.sig".
TEST_F(Session, OnlyProgramsThePublisherSignedRun) {
    const signing::private_key stranger = stranger_key();
    signing::public_key stranger_public;
    std::memcpy(stranger_public.xy, stranger.xy, 64);
    ASSERT_TRUE(signing::ComputeKeyId(stranger_public));
    const std::string demo_id = "a9b4f3afbbce68bf", second_id = "e9e007ffd3b30260";
    struct row {
        const char *what;
        std::wstring file;
        std::function<void(const std::wstring &)> tamper;  // on the published program
        bool runs;
        std::string key_id, reason;  // of the log line for a refusal
    } rows[] = {
        {"signed with the demo key", L"s1_exit0.exe", [](const std::wstring &) {}, true, demo_id, "signature valid"},
        {"signed with the second pinned key", L"s2_exit0.exe", [](const std::wstring &p) { sign_file(p, demo_key(2)); },
         true, second_id, "signature valid"},
        {"forged: right size and hash, no signature", L"f1_exit0.exe",
         [](const std::wstring &p) { DeleteFileW((p + L".sig").c_str()); }, false, "(none)", "no signature file"},
        {"signed by another key", L"f2_exit0.exe", [&](const std::wstring &p) { sign_file(p, stranger); }, false,
         utf8(signing::KeyIdText(stranger_public.id)), "signed by a key that is not built in"},
        {"one byte changed after signing", L"f3_exit0.exe",
         [](const std::wstring &p) {
             std::string bytes = read_file(p);
             bytes[bytes.size() - 1] ^= 1;
             write_file(p, bytes);
         },
         false, demo_id, "the signature does not match the file"},
        {"signature cut short", L"f4_exit0.exe",
         [](const std::wstring &p) { write_file(p + L".sig", read_file(p + L".sig").substr(0, 40)); }, false, "(none)",
         "the signature file is damaged"},
        {"signature of garbage", L"f5_exit0.exe", [](const std::wstring &p) { write_file(p + L".sig", std::string(80, '\xA5')); },
         false, "(none)", "the signature file is damaged"},
        {"right form, numbers of garbage", L"f6_exit0.exe",
         [](const std::wstring &p) {
             std::string sig = read_file(p + L".sig");
             for (std::size_t i = 16; i < sig.size(); ++i) sig[i] = static_cast<char>(i * 7);
             write_file(p + L".sig", sig);
         },
         false, demo_id, "the signature does not match the file"},
    };
    std::string text = "result=0\r\n";
    for (const row &w : rows) {
        std::string url = publish(w.file);
        w.tamper(files + L"\\" + w.file);
        std::wstring hex;
        ASSERT_TRUE(FileSha256(files + L"\\" + w.file, hex));
        text += "title=" + utf8(w.file) + "\r\nurl=" + url + "\r\nsize=" + std::to_string(read_file(files + L"\\" + w.file).size()) +
                "\r\nsha256=" + utf8(hex) + "\r\n";
    }
    answer(text);
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), static_cast<int>(std::size(rows)));
    // The status lines as they pass.
    std::vector<std::wstring> statuses;
    while (WaitForSingleObject(client.handle(), 50) == WAIT_TIMEOUT) {
        HWND download = visible_dialog(client.id(), download_caption, 1010);
        std::wstring status = download ? item_text(download, 1013) : L"";
        if (!status.empty() && (statuses.empty() || statuses.back() != status)) statuses.push_back(status);
    }
    EXPECT_EQ(client.wait(1000), 0);
    const std::string ran_lines = ran(), logged = log(), counted = read_file(answers + L"\\" + counter + L".request");
    std::string dllist = "dllist=";
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        const std::string name = utf8(w.file);
        EXPECT_EQ(ran_lines.find(name + "|") != std::string::npos, w.runs) << ran_lines;
        if (w.runs) dllist += name + ",";
        // "...| Signature refused: "<working folder>\f2_exit0.exe", key <id>: <why>"
        const std::size_t at = logged.find("\\" + name + "\", key " + w.key_id + ": " + w.reason + "\r\n");
        ASSERT_NE(at, std::string::npos) << logged;
        const std::size_t line = logged.rfind('\n', at) + 1;
        EXPECT_NE(logged.substr(line, at - line).find(std::string("CDownloadDlg::ThreadProc| Signature ") +
                                                      (w.runs ? "valid" : "refused") + ": \""),
                  std::string::npos)
            << logged.substr(line, at - line);
        const std::wstring refusal = w.file + L" のダウンロードに失敗しました。発行元の署名を確認できません。";
        EXPECT_EQ(std::find(statuses.begin(), statuses.end(), refusal) != statuses.end(), !w.runs) << utf8(refusal);
    }
    EXPECT_NE(counted.find("\"body\": \"" + dllist + "\""), std::string::npos) << counted;
}

// The checked program stays held while it starts and runs: a process of the
// user cannot rename (and so replace) it meanwhile.
TEST_F(Session, ProgramIsHeldWhileItRuns) {
    answer("result=0\r\n" + program_entry("更新T", L"t_trymove_exit0.exe"));
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 1);
    EXPECT_EQ(client.wait(60000), 0);
    EXPECT_NE(ran().find("t_trymove_exit0.exe|"), std::string::npos);
    EXPECT_EQ(read_file(product / L"self_rename.txt"), "t_trymove_exit0.exe|held|32\r\n");
}

// After an answer over HTTPS no file comes over plain HTTP, and no file is
// taken past the size the answer announced: neither runs, the good one does.
TEST_F(Session, FilesOnlyAsTheAnswerAllows) {
    const std::string https = "https://" + utf8(peer("PEER_HTTPS"));
    ini(L"UPDURL", L"https://" + peer("PEER_HTTPS") + L"/answers/" + name + L"/cgi-bin/update.cgi");
    const std::string open_line = program_entry("A", L"a_exit0.exe");  // http://PEER_HTTP/...
    publish(L"c_exit0.exe");
    answer("result=0\r\n" + open_line + "title=Big\r\nurl=" + https + "/bytes/67108864\r\nsize=100000\r\n" +
           "title=C\r\nurl=" + https + "/answers/" + utf8(name) + "/files/c_exit0.exe\r\nsize=" +
           std::to_string(program_size) + "\r\n");
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 3);
    EXPECT_EQ(client.wait(60000), 0);
    const std::string line = ran();
    EXPECT_EQ(line.find("a_exit0.exe"), std::string::npos) << line;
    EXPECT_NE(line.find("c_exit0.exe|"), std::string::npos) << line;
    const std::string text = log();
    EXPECT_NE(text.find("CDownloadDlg::ThreadProc| Refused after an answer over HTTPS: http://"), std::string::npos) << text;
    EXPECT_NE(text.find("CQuillonApp::Download| Stopped: the body passed the 100000 bytes announced for it."), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
    // The open-line file was never asked for.
    EXPECT_EQ(read_file(peer_folder("PEER_REQUEST_LOG")).find("/answers/" + utf8(name) + "/files/a_exit0.exe"),
              std::string::npos);
    EXPECT_NE(read_file(answers + L"\\" + counter + L".request").find("\"body\": \"dllist=c_exit0.exe,\""), std::string::npos);
}

TEST_F(Session, CancelDuringTransferRunsNothing) {
    owner_program owner(product / L"owner.txt");
    ini(L"SECOND_INFO", L"1");
    answer("result=0\r\ntitle=遅い更新\r\nurl=http://" + utf8(peer("PEER_HTTP")) + "/stallbody/5\r\nsize=1000\r\n");
    child_process client(L"QUILLON.EXE", start(L" " + owner.option()), product.path());
    choose_all(client.id(), 1);
    HWND download = wait_dialog(client.id(), download_caption, 1010);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(GetWindow(download, GW_OWNER), owner.window());
    Sleep(300);
    // "No" lets the transfer go on; "Yes" stops it.
    for (int button : {IDNO, IDYES}) {
        press(download, IDCANCEL);
        std::vector<box_answer> ask{{box_caption, button}};
        HWND box = nullptr;
        for (int i = 0; i < 200 && !box; ++i, Sleep(25)) box = wait_dialog(client.id(), box_caption, 0xFFFF, 50);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(message_box_text(box), L"ダウンロードを中止します");
        press(box, button);
        wait_gone(box);
        EXPECT_TRUE(IsWindow(download));
    }
    HWND closing_owner = nullptr;
    EXPECT_EQ(close_info(client.id(), &closing_owner),
              L"アップデートファイルのダウンロードを中止します。\nダイヤルアップでインターネットに接続されている方は、回線を切断してください。");
    EXPECT_EQ(closing_owner, owner.window());  // after a failure it stays with the owner
    EXPECT_EQ(client.wait(30000), 0);
    EXPECT_EQ(ran(), "");
    std::string text = log();
    EXPECT_NE(text.find("CQuillonApp::Download| User canceled by -1."), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| lumet_rollback() called."), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [4294967295]"), std::string::npos);
    EXPECT_FALSE(file_exists(answers + L"\\" + counter + L".request"));
}

// Sessions whose question "ダウンロードを中止します" is answered at a chosen
// point of the worker: the broken file comes slowly (the question is up
// before it is in) and a byte short, which holds the worker in a 2 s pause;
// the good one is served as an answer of its own, so that a request for it
// is recorded, and can be held back (`hold`).
class CancelSession : public Session {
protected:
    std::wstring second = name + L"-second";
    std::string broken, good;  // answer lines of the two updaters

    void SetUp() override {
        Session::SetUp();
        ini(L"SECOND_INFO", L"1");
        const std::wstring program = answers + L"\\" + second + L".dat";
        ASSERT_TRUE(CopyFileW((bin_folder() + L"update_program.exe").c_str(), program.c_str(), FALSE));
        sign_file(program);
        const std::string base = "http://" + utf8(peer("PEER_HTTP"));
        broken = "title=" + ansi(L"壊れた更新") + "\r\nurl=" + base + "/stallbody/3\r\nsize=999\r\n";
        good = "title=B\r\nurl=" + base + "/answers/" + utf8(second) + "/b_exit0.exe\r\nsize=" +
               std::to_string(read_file(program).size()) + "\r\n";
        answer("result=0\r\n" + broken + good);
    }
    void TearDown() override {
        release();
        Session::TearDown();
        DeleteFileW((answers + L"\\" + second + L".dat").c_str());
        DeleteFileW((answers + L"\\" + second + L".request").c_str());
    }
    // The server holds its answer for the good file back until release().
    void hold() { write_file(answers + L"\\" + second + L".hold", ""); }
    void release() { DeleteFileW((answers + L"\\" + second + L".hold").c_str()); }
    // Waits for the broken file's error status: posted just before the pause.
    bool wait_broken_status(HWND download) {
        const std::wstring error = L"壊れた更新 のダウンロードに失敗しました。ファイルサイズが異なります。";
        std::wstring status;
        for (ULONGLONG until = GetTickCount64() + 30000; status != error && GetTickCount64() < until; Sleep(5))
            status = item_text(download, 1013);
        EXPECT_EQ(utf8(status), utf8(error));
        return status == error;
    }
    // After a Yes: the status the worker ends with, as for a transfer the user stopped.
    void expect_cancelling(HWND download) {
        const std::wstring cancelling = L"中止します。";
        std::wstring status;
        for (ULONGLONG until = GetTickCount64() + 10000; status != cancelling && IsWindow(download) && GetTickCount64() < until; Sleep(10))
            status = item_text(download, 1013);
        EXPECT_EQ(utf8(status), utf8(cancelling));
    }
    // Starts the session in a virtual desktop (on the bare display Wine takes
    // 2 s to take a closed message box off the screen, and a "Yes" would be
    // seen that much later), starts the downloads and asks to cancel at once.
    // The question, and the download dialog in `download`; null when either
    // did not come.
    HWND ask_cancel(desktop_run &desktop, HWND &download) {
        HWND select = desktop.wait_for_window(select_caption);
        if (!select || !GetDlgItem(select, 1011)) return nullptr;
        Sleep(150);  // let it finish its start
        press(select, IDOK);
        wait_gone(select);
        download = desktop.wait_for_window(download_caption);
        if (!download) return nullptr;
        Sleep(150);
        press(download, IDCANCEL);
        HWND box = desktop.wait_for_window(box_caption);
        if (box) {
            EXPECT_EQ(message_box_text(box), L"ダウンロードを中止します");
        }
        return box;
    }
    // Presses OK in the closing information; what it said.
    std::wstring close_info(const desktop_run &desktop) {
        HWND info = desktop.wait_for_window(info_caption, 60000);
        if (!info) return L"(none)";
        std::wstring text = item_text(info, 1013);
        Sleep(150);
        press(info, IDOK);
        return text;
    }
};

// A Yes given while the worker is between two transfers is not undone by the
// next transfer's start: nothing more is fetched, reported or run. When the
// broken file comes first, the good one is held back until after the Yes, so
// a fetch of it begun in the pause could not have ended before the Yes.
// When it comes last, after the good one was fetched, the Yes still stops
// the counter report and the run.
TEST_F(CancelSession, YesInThePauseAfterAFailedFileStopsEverythingAfterIt) {
    const struct {
        const char *what;
        bool broken_first;
    } cases[] = {{"broken file first", true}, {"broken file last", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        DeleteFileW((answers + L"\\" + second + L".request").c_str());
        answer("result=0\r\n" + (c.broken_first ? broken + good : good + broken));
        if (c.broken_first) hold();
        desktop_run desktop(name, L"\"" + bin_folder() + L"QUILLON.EXE\" " + start(), product.path());
        HWND download = nullptr;
        HWND box = ask_cancel(desktop, download);
        ASSERT_NE(box, nullptr);
        // The worker goes on under the open question; "Yes" lands inside its pause.
        ASSERT_TRUE(wait_broken_status(download));
        press(box, IDYES);
        wait_gone(box);
        release();
        expect_cancelling(download);
        EXPECT_EQ(close_info(desktop),
                  L"アップデートファイルのダウンロードを中止します。\nダイヤルアップでインターネットに接続されている方は、回線を切断してください。");
        EXPECT_TRUE(desktop.wait_closed(30000));

        EXPECT_EQ(file_exists(answers + L"\\" + second + L".request"), !c.broken_first);
        EXPECT_EQ(ran(), "");
        EXPECT_FALSE(file_exists(answers + L"\\" + counter + L".request"));
        std::string text = log();
        // No transfer was running to be stopped: a "Yes" that came too late
        // would have stopped the held one, and proves nothing.
        EXPECT_EQ(text.find("User canceled by -1."), std::string::npos);
        EXPECT_EQ(text.find("CDownloadDlg::ThreadProc| " + std::string(66, '+')), std::string::npos);
        EXPECT_NE(text.find("CQuillonApp::DoAction| lumet_rollback() called."), std::string::npos);
        EXPECT_NE(text.find("CQuillonApp::DoAction| end. [4294967295]"), std::string::npos);
    }
}

// Once the cancel button is disabled nothing is cancelled any more, not even
// by a question that was open before: the counter report goes and the
// programs run.
TEST_F(CancelSession, YesAfterTheDownloadsStopsNothing) {
    // A counter that answers late holds the worker just after the button went.
    ini(L"CNTURL", L"http://" + peer("PEER_HTTP") + L"/stall/3");
    desktop_run desktop(name, L"\"" + bin_folder() + L"QUILLON.EXE\" " + start(), product.path());
    HWND download = nullptr;
    HWND box = ask_cancel(desktop, download);
    ASSERT_NE(box, nullptr);
    for (ULONGLONG until = GetTickCount64() + 30000; IsWindowEnabled(GetDlgItem(download, IDCANCEL)) && GetTickCount64() < until;)
        Sleep(5);
    ASSERT_FALSE(IsWindowEnabled(GetDlgItem(download, IDCANCEL)));
    press(box, IDYES);
    wait_gone(box);
    EXPECT_EQ(close_info(desktop).rfind(L"アップデートを終了しました。", 0), 0u);
    EXPECT_TRUE(desktop.wait_closed(30000));

    EXPECT_NE(ran().find("b_exit0.exe|"), std::string::npos);
    std::string text = log();
    EXPECT_EQ(text.find("User canceled by -1."), std::string::npos);
    // The "Yes" came while the counter report was under way.
    const std::size_t refused = text.find("CDownloadDlg::OnCancel| Cancel came after the downloads; the updates are applied.");
    EXPECT_NE(refused, std::string::npos);
    EXPECT_LT(refused, text.find("CDownloadDlg::ThreadProc| " + std::string(66, '+')));
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
}

TEST_F(Session, ResultOneKeepsNoCopiesAndShowsNoClosing) {
    owner_program owner(product / L"owner.txt");
    ini(L"SECOND_INFO", L"1");
    ini(L"SELECTDEL", L"1");
    ini(L"DLFILE", product / L"kept");
    // The program takes its time, so that the download dialog is surely seen.
    answer("result=1\r\n" + program_entry("更新A", L"a_exit0_wait3000.exe"));
    // Modeless: no dialog has the owner as parent, the close request still reaches it.
    child_process client(L"QUILLON.EXE", start(L" /MODELESS \"/title:路線プランナー\" " + owner.option()), product.path());
    HWND select = wait_dialog(client.id(), select_caption, 1011);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(GetWindow(select, GW_OWNER), nullptr);
    choose_all(client.id(), 1);
    HWND download = wait_dialog(client.id(), download_caption, 1010);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(GetWindow(download, GW_OWNER), nullptr);
    EXPECT_EQ(client.wait(60000), 0);
    EXPECT_NE(read_file(product / L"owner.txt").find("message 0x0463 wParam=0 lParam=0"), std::string::npos);
    EXPECT_NE(ran().find("a_exit0_wait3000.exe|"), std::string::npos);
    EXPECT_FALSE(file_exists(product / L"kept\\a_exit0_wait3000.exe"));
    std::string text = log();
    EXPECT_EQ(text.find("Copy: "), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
    EXPECT_NE(text.find("&sf=1"), std::string::npos);
}

TEST_F(Session, SavedFilesNeverOverwriteKeptOnes) {
    ini(L"SELECTDEL", L"1");
    ini(L"DLFILE", product / L"kept");
    CreateDirectoryW((product / L"kept").c_str(), nullptr);
    write_file(product / L"kept\\a_exit0.exe", "kept before");
    answer("result=0\r\n" + program_entry("更新A", L"a_exit0.exe") + program_entry("更新C", L"c_exit0.exe"));
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 2);
    EXPECT_EQ(client.wait(60000), 0);
    EXPECT_EQ(read_file(product / L"kept\\a_exit0.exe"), "kept before");
    EXPECT_EQ(read_file(product / L"kept\\c_exit0.exe"), read_file(files + L"\\c_exit0.exe"));
    std::string text = log();
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("Copy: [^\r]+\\\\a_exit0\\.exe -> " + std::regex_replace(utf8(product / L"kept"), std::regex("\\\\"), "\\\\") +
                                                      "\\\\a_exit0\\.exe\r\n[^\r]*DoAction\\| >Failed: \\S")))
        << text;
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
}

// An address the counter report has no room for is not sent cut short; the session goes on.
TEST_F(Session, OverlongCounterAddressIsNotSent) {
    const std::wstring base = L"http://" + peer("PEER_HTTP") + L"/answers/" + counter + L"/";
    ini(L"CNTURL", base + std::wstring(4095 - base.size() - 19, L'x'));  // 4096 with "?dllist=a_exit0.exe,"
    answer("result=0\r\n" + program_entry("更新A", L"a_exit0.exe"));
    child_process client(L"QUILLON.EXE", start(), product.path());
    choose_all(client.id(), 1);
    EXPECT_EQ(client.wait(60000), 0);
    EXPECT_NE(ran().find("a_exit0.exe|"), std::string::npos);
    EXPECT_NE(log().find("CDownloadDlg::ThreadProc| Counter address too long (4096 characters), not sent."), std::string::npos);
    EXPECT_FALSE(file_exists(answers + L"\\" + counter + L".request"));
    EXPECT_NE(log().find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
}

TEST_F(Session, NothingOfferedClosesAsDone) {
    ini(L"SECOND_INFO", L"1");
    answer("result=0\r\n");
    child_process client(L"QUILLON.EXE", start(), product.path());
    HWND select = wait_dialog(client.id(), select_caption, 1011);
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(item_text(select, 1023), L"お客様のLinoraは最新の状態です");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(select, 1023)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(select, 1011)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(select, IDOK)));
    EXPECT_EQ(item_text(select, IDCANCEL), L"閉じる");
    press(select, IDCANCEL);
    EXPECT_EQ(close_info(client.id()).rfind(L"アップデートを終了しました。", 0), 0u);
    EXPECT_EQ(client.wait(30000), 0);
    std::string text = log();
    EXPECT_NE(text.find("CQuillonApp::DoAction| lumet_rollback() called. [0]"), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [0]"), std::string::npos);
}

// A query that fails is told as such, never as "up to date".
TEST_F(Session, FailedQueriesShowTheirMessage) {
    struct failure {
        const char *what;
        std::string answer;  // "" for none: the server says 404
        std::wstring update_url;
        std::wstring message;
        int id;
    } failures[] = {
        {"server error", "", L"", L"データの受信に失敗しました。", 306},
        {"unreadable answer", "result=0\r\ntitle=x\r\nurl=http://h.example/a.exe\r\nsize=abc\r\n", L"",
         L"データの受信に失敗しました。", 306},
        {"bus package name refused",
         "result=0\r\ntitle=x\r\nurl=http://h.example/a.exe\r\nsize=1\r\nbus_url=http://h.example/x/..\r\n", L"",
         L"データの受信に失敗しました。", 306},
        {"answer past 1 MB", "result=0\r\n" + std::string(1024 * 1024, 'x'), L"", L"データの受信に失敗しました。", 306},
        {"bus package over plain HTTP after an answer over HTTPS",
         "result=0\r\ntitle=x\r\nurl=https://h.example/a.exe\r\nsize=1\r\nbus_url=http://" + utf8(peer("PEER_HTTP")) +
             "/answers/" + utf8(name) + "/files/bus.dat\r\n",
         L"https://" + peer("PEER_HTTPS") + L"/answers/" + name + L"/cgi-bin/update.cgi", L"データの受信に失敗しました。", 306},
        {"unknown server", "", L"http://no-such-host.invalid/cgi-bin/update.cgi",
         L"サーバーが見つかりませんでした。インターネットに接続しているか確認してください。", 304},
    };
    ini(L"SECOND_INFO", L"1");
    write_file(files + L"\\bus.dat", "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n");
    for (const failure &f : failures) {
        SCOPED_TRACE(f.what);
        DeleteFileW((answers + L"\\" + name + L".dat").c_str());
        if (!f.answer.empty()) answer(f.answer);
        if (!f.update_url.empty()) ini(L"UPDURL", f.update_url);
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        child_process client(L"QUILLON.EXE", start(), product.path());
        HWND box = wait_dialog(client.id(), box_caption, 0xFFFF, 60000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(message_box_text(box), f.message);
        press(box, IDOK);
        EXPECT_EQ(close_info(client.id()).rfind(L"アップデートファイルのダウンロードを中止します。", 0), 0u);
        EXPECT_EQ(client.wait(30000), 0);
        std::string text = log();
        EXPECT_NE(text.find("CQuillonApp::DoAction| lumet_rollback() called. [0]"), std::string::npos);
        EXPECT_NE(text.find("CQuillonApp::DoAction| end. [" + std::to_string(f.id) + "]"), std::string::npos);
        EXPECT_EQ(text.find("CSelectDlg"), std::string::npos);
    }
}

TEST_F(Session, OpeningInformationCancelledDoesNothing) {
    ini(L"FIRST_INFO", L"1");
    answer("result=0\r\n");
    child_process client(L"QUILLON.EXE", start(L" /RESCUE"), product.path());
    HWND info = wait_dialog(client.id(), info_caption, 1017);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(item_text(info, 1013).rfind(L"Linoraのインストールを開始します。", 0), 0u);
    press(info, IDCANCEL);
    EXPECT_EQ(client.wait(30000), 0);
    std::string text = log();
    EXPECT_EQ(text.find("lumet_rollback"), std::string::npos);
    EXPECT_EQ(text.find("URL : "), std::string::npos);
    EXPECT_EQ(request(), "");
}

// The owner closed itself for the update and is started again after the run,
// with its own token or, when none can be had of it, through the shell; it is
// left alone while its window exists, after an answer '1' and in the modes
// that do not restart it.
TEST_F(Session, OwnerStartedAgainOnlyWhenItClosedForTheUpdate) {
    struct restart_case {
        const char *what;
        std::wstring owner_options;
        std::string result;
        std::wstring client_options;
        const char *how;  // the start's log line, nullptr: not started again
    } cases[] = {
        {"with its token", L"", "0", L"", "CreateProcessWithTokenW() succeeded. [0]"},
        {"no token: through the shell", L" /notoken", "0", L"", "ShellExecute() succeeded. [0]"},
        {"its window still exists", L" /stay", "0", L"", nullptr},
        {"answer result 1", L"", "1", L"", nullptr},
        {"launch pad", L"", "0", L" /U3", nullptr},
        {"rescue mode", L"", "0", L" /RESCUE", nullptr},
    };
    // Started again from the client's current folder under its own name.
    ASSERT_TRUE(CopyFileW((bin_folder() + L"owner.exe").c_str(), (product / L"owner.exe").c_str(), FALSE));
    int n = 0;
    for (const restart_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring first = product / (L"owner" + std::to_wstring(n) + L".txt");
        const std::wstring again = L"again" + std::to_wstring(n++) + L".txt";
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        answer("result=" + c.result + "\r\n" + program_entry("更新A", L"a_exit0.exe"));
        owner_program owner(first, c.owner_options);
        child_process client(L"QUILLON.EXE", start(L" " + owner.option() + L" /opt:record:" + again + L" /opt:after" + c.client_options),
                             product.path());
        choose_all(client.id(), 1);
        // Whatever information comes at the end is closed.
        for (int i = 0; i < 600 && WaitForSingleObject(client.handle(), 100) == WAIT_TIMEOUT; ++i)
            if (HWND info = wait_dialog(client.id(), info_caption, 1017, 0)) press(info, IDOK);
        EXPECT_EQ(client.wait(1000), 0);
        EXPECT_NE(read_file(first).find("message 0x0463 wParam=0 lParam=0"), std::string::npos);
        if (c.owner_options == L" /notoken") {
            EXPECT_NE(read_file(first).find("queries refused"), std::string::npos);
        }

        const std::string text = log();
        const std::wstring restarted = product / again;
        // The restarted owner, when there is one: its record, and it is closed again.
        std::string record;
        for (int i = 0; i < (c.how ? 200 : 6) && record.find("hwnd ") == std::string::npos; ++i, Sleep(50))
            record = read_file(restarted);
        std::smatch m;
        if (std::regex_search(record, m, std::regex("hwnd (\\d+)"))) {
            PostMessageW(reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoul(m[1]))), WM_USER + 99, 0, 0);
            for (int i = 0; i < 100 && read_file(restarted).find("closing") == std::string::npos; ++i) Sleep(50);
        }
        if (!c.how) {
            EXPECT_EQ(text.find(ansi(L"親アプリを再起動します。")), std::string::npos) << text;
            EXPECT_EQ(record, "") << read_file(first);
            continue;
        }
        EXPECT_NE(text.find(ansi(L"CQuillonApp::InitInstance| 親アプリを再起動します。\r\n")), std::string::npos) << text;
        EXPECT_NE(text.find(ansi(L"| owner.exe  /record:" + again + L" /after\r\n")), std::string::npos) << text;
        EXPECT_NE(text.find(c.how), std::string::npos) << text;
        // Only the token's start, or only the shell's.
        EXPECT_EQ(text.find(std::strcmp(c.how, "ShellExecute() succeeded. [0]") == 0 ? "CreateProcessWithTokenW" : "ShellExecute"),
                  std::string::npos)
            << text;
        // Started with the restart options, in the client's folder.
        EXPECT_NE(record.find("started /record:" + utf8(again) + " /after\r\nfolder " + utf8(product.path()) + "\r\n"),
                  std::string::npos)
            << record;
    }
}

// Killed at any point of a session: the settings file keeps every byte but
// the keys the session writes, the database is the old one or the new one.
TEST_F(Session, KilledDuringASessionLeavesSettingsAndDatabaseWhole) {
    const std::wstring ini_path = product / L"VESTRA.INI";
    const std::wstring database_path = product / L"lumet.dat";
    ini(L"FIRST_INFO", L"1");
    ini(L"SECOND_INFO", L"1");
    const std::string settings = with_planner_keys(read_file(ini_path));
    ASSERT_GT(settings.size(), 1000000u);
    write_file(ini_path, settings);
    const std::string others = without_keys(settings, {"FIRST_INFO", "SECOND_INFO"});
    answer("result=0\r\n" + program_entry("更新A", L"a_exit0.exe") + "bus_url=" + file_url(L"bus.dat") + "\r\n");
    write_file(files + L"\\bus.dat", "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n");
    sign_file(files + L"\\bus.dat");
    const std::string old_database = read_file(database_path);

    // Drives the session, both information boxes ticked, until it ends or `stop` says so.
    // Never sleeps, so that `stop` sees a write at once; a dialog is pressed
    // once, 150 ms after it was first seen (when it has finished its start).
    auto drive = [&](child_process &client, auto stop) {
        std::vector<HWND> pressed;
        HWND seen = nullptr;
        ULONGLONG next = 0, seen_at = 0;
        while (WaitForSingleObject(client.handle(), 0) == WAIT_TIMEOUT && !stop()) {
            if (GetTickCount64() < next) continue;
            next = GetTickCount64() + 25;
            HWND info = visible_dialog(client.id(), info_caption, 1017);
            HWND dialog = info ? info : visible_dialog(client.id(), select_caption, 1011);
            if (!dialog || std::find(pressed.begin(), pressed.end(), dialog) != pressed.end()) continue;
            if (dialog != seen) {
                seen = dialog;
                seen_at = GetTickCount64();
            }
            if (GetTickCount64() < seen_at + 150) continue;
            if (info) SendMessageW(GetDlgItem(info, 1017), BM_SETCHECK, BST_CHECKED, 0);
            press(dialog, IDOK);
            pressed.push_back(dialog);
        }
    };
    auto restore = [&] {
        write_file(database_path, old_database);
        ini(L"FIRST_INFO", L"1");
        ini(L"SECOND_INFO", L"1");
    };

    // One whole session tells how long one takes, and what it leaves.
    const DWORD started = GetTickCount();
    {
        child_process client(L"QUILLON.EXE", start(), product.path());
        drive(client, [] { return false; });
        ASSERT_EQ(client.wait(60000), 0);
    }
    const DWORD whole = GetTickCount() - started;
    const std::string new_database = read_file(database_path);
    ASSERT_NE(new_database.find("205\t10\t"), std::string::npos);
    ASSERT_EQ(load_ini(ini_path, L"FIRST_INFO") + load_ini(ini_path, L"SECOND_INFO"), L"00");
    ASSERT_TRUE(without_keys(read_file(ini_path), {"FIRST_INFO", "SECOND_INFO"}) == others);

    const int rounds = kill_rounds(6);
    const unsigned seed = GetTickCount();
    std::mt19937 random(seed);
    int killed = 0, committed = 0;
    for (int round = 0; round < rounds; ++round) {
        restore();
        // Half of the rounds at a random point, half at the moment the
        // settings file or the database is seen to change.
        const file_watch watched(round % 4 == 3 ? database_path : ini_path);
        const bool at_write = round % 2;
        const DWORD delay = at_write ? 0 : std::uniform_int_distribution<DWORD>(0, whole)(random);
        child_process client(L"QUILLON.EXE", start(), product.path());
        ASSERT_TRUE(client.started());
        const DWORD from = GetTickCount();
        drive(client, [&] { return at_write ? watched.changed() || GetTickCount() - from > 60000 : GetTickCount() - from >= delay; });
        killed += kill_by_id(client.id());
        client.wait(10000);
        const std::string now = read_file(ini_path);
        ASSERT_TRUE(without_keys(now, {"FIRST_INFO", "SECOND_INFO"}) == others)
            << "round " << round << " after " << delay << " ms, seed " << seed << ", " << now.size() << " bytes";
        const std::string database = read_file(database_path);
        ASSERT_TRUE(database == old_database || database == new_database)
            << "round " << round << " after " << delay << " ms, seed " << seed << ", " << database.size() << " bytes";
        committed += database == new_database;
    }
    restore();
    std::printf("session kill rounds: %d, killed before the end: %d, new database: %d, one session: %lu ms, seed %u\n",
                rounds, killed, committed, static_cast<unsigned long>(whole), seed);
}

// Settings mode stores what the dialog was given, with its two corrections.
TEST_F(Session, SettingsModeStoresTheDialogsValues) {
    ini(L"PROXY_TYPE", L"0");
    ini(L"SELECTDEL", L"0");
    child_process client(L"QUILLON.EXE", start(L" /SETUP"), product.path());
    HWND setup = wait_dialog(client.id(), L"通信設定", 1054);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(ticked(setup, {1052, 1053, 1054}), std::vector<int>{1052});
    for (int id : {1054, 1053, 1054}) {
        SendMessageW(GetDlgItem(setup, id), BM_CLICK, 0, 0);
        EXPECT_EQ(ticked(setup, {1052, 1053, 1054}), std::vector<int>{id});
    }
    SetWindowTextW(GetDlgItem(setup, 1005), L"");
    SetWindowTextW(GetDlgItem(setup, 1006), L"3128");
    SendMessageW(GetDlgItem(setup, 1019), BM_CLICK, 0, 0);
    SetWindowTextW(GetDlgItem(setup, 1020), L"");
    press(setup, IDOK);
    EXPECT_EQ(client.wait(30000), 0);
    const std::wstring file = product / L"VESTRA.INI";
    EXPECT_EQ(load_ini(file, L"PROXY_TYPE"), L"1");  // manual without an address
    EXPECT_EQ(load_ini(file, L"PROXY_PORT"), L"3128");
    EXPECT_EQ(load_ini(file, L"SELECTDEL"), L"0");  // keeping without a folder
    EXPECT_NE(log().find("CQuillonApp::DoSetup| end. [1]"), std::string::npos);
}

}  // namespace
