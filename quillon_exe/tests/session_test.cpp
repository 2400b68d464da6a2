// Whole update sessions of QUILLON.EXE against the update server stand-in,
// with stand-in update programs, driven through the dialogs' windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "desktop_screenshot.h"
#include "file_hash.h"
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
    // Publishes the stand-in update program under `file`; its URL.
    std::string publish(const std::wstring &file) {
        EXPECT_TRUE(CopyFileW((bin_folder() + L"update_program.exe").c_str(), (files + L"\\" + file).c_str(), FALSE));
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
          "|    =b_exit3.exe\r\n", "|   DeleteFile( \"" + p + "\\UpdateProgram\\b_exit3.exe\" )\r\n",
          "|    succeeded.\r\n", "\\b_exit3.exe\", \"" + p + "\\UpdateProgram\\b_exit3.exe\", FALSE )\r\n",
          "CDownloadDlg::CheckSize| GetFileSize() = ", "CQuillonApp::DoAction| end. [0]",
          "CQuillonApp::DoAction| lumet_rollback() called. [0]"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_NE(read_file(answers + L"\\" + counter + L".request").find("\"body\": \"dllist=b_exit3.exe,\""), std::string::npos);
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
// point of the worker: the first file comes slowly (the question is up
// before it is in) and a byte short, which holds the worker in a 2 s pause;
// the second is served as an answer of its own, so that a request for it is
// recorded.
class CancelSession : public Session {
protected:
    std::wstring second = name + L"-second";

    void SetUp() override {
        Session::SetUp();
        ini(L"SECOND_INFO", L"1");
        const std::wstring program = answers + L"\\" + second + L".dat";
        ASSERT_TRUE(CopyFileW((bin_folder() + L"update_program.exe").c_str(), program.c_str(), FALSE));
        const std::string base = "http://" + utf8(peer("PEER_HTTP"));
        answer("result=0\r\ntitle=" + ansi(L"壊れた更新") + "\r\nurl=" + base + "/stallbody/3\r\nsize=999\r\n" +
               "title=B\r\nurl=" + base + "/answers/" + utf8(second) + "/b_exit0.exe\r\nsize=" +
               std::to_string(read_file(program).size()) + "\r\n");
    }
    void TearDown() override {
        Session::TearDown();
        DeleteFileW((answers + L"\\" + second + L".dat").c_str());
        DeleteFileW((answers + L"\\" + second + L".request").c_str());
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
// next transfer's start: nothing more is fetched, reported or run.
TEST_F(CancelSession, YesInThePauseAfterAFailedFileFetchesNothingMore) {
    desktop_run desktop(name, L"\"" + bin_folder() + L"QUILLON.EXE\" " + start(), product.path());
    HWND download = nullptr;
    HWND box = ask_cancel(desktop, download);
    ASSERT_NE(box, nullptr);
    // The worker goes on under the open question; its error status is posted
    // just before its pause, and "Yes" then lands inside the pause.
    const std::wstring error = L"壊れた更新 のダウンロードに失敗しました。ファイルサイズが異なります。";
    std::wstring status;
    for (ULONGLONG until = GetTickCount64() + 30000; status != error && GetTickCount64() < until; Sleep(5))
        status = item_text(download, 1013);
    ASSERT_EQ(utf8(status), utf8(error));
    press(box, IDYES);
    wait_gone(box);
    // The same end as a transfer the user stopped.
    const std::wstring cancelling = L"中止します。";
    for (ULONGLONG until = GetTickCount64() + 10000; status != cancelling && IsWindow(download) && GetTickCount64() < until; Sleep(10))
        status = item_text(download, 1013);
    EXPECT_EQ(utf8(status), utf8(cancelling));
    EXPECT_EQ(close_info(desktop),
              L"アップデートファイルのダウンロードを中止します。\nダイヤルアップでインターネットに接続されている方は、回線を切断してください。");
    EXPECT_TRUE(desktop.wait_closed(30000));

    EXPECT_FALSE(file_exists(answers + L"\\" + second + L".request"));
    EXPECT_EQ(ran(), "");
    EXPECT_FALSE(file_exists(answers + L"\\" + counter + L".request"));
    std::string text = log();
    // No transfer was running to be stopped: a "Yes" that came too late
    // would have stopped the second one, and proves nothing.
    EXPECT_EQ(text.find("User canceled by -1."), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| lumet_rollback() called."), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoAction| end. [4294967295]"), std::string::npos);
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
        {"unknown server", "", L"http://no-such-host.invalid/cgi-bin/update.cgi",
         L"サーバーが見つかりませんでした。インターネットに接続しているか確認してください。", 304},
    };
    ini(L"SECOND_INFO", L"1");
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
