// The client's dialogs in this process, on its own resources: each runs
// modally on the test's thread while a driver thread works it through
// window messages, as a person's clicks and keys would.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "download_dlg.h"
#include "info_dlg.h"
#include "lumet.h"
#include "pinned_keys.h"
#include "publisher_signing.h"
#include "quillon_app.h"
#include "select_dlg.h"
#include "setup_dlg.h"
#include "start_dlg.h"
#include "test_support.h"
#include "text_convert.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

// Runs `dialog` modally; `drive` gets its window once it shows.
template <class Dialog>
INT_PTR run_driven(Dialog &dialog, const std::wstring &caption, const std::function<void(HWND)> &drive) {
    std::thread driver([&] {
        HWND window = wait_for_window(GetCurrentProcessId(), caption, 15000);
        if (!window) {
            ADD_FAILURE() << "no dialog " << utf8(caption);
            return;
        }
        Sleep(100);
        drive(window);
    });
    INT_PTR result = dialog.DoModal();
    driver.join();
    return result;
}

bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
bool visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// A visible window that `owner` owns (a message box it shows); null when none.
BOOL CALLBACK match_owned(HWND w, LPARAM l) {
    auto *s = reinterpret_cast<std::pair<HWND, HWND> *>(l);
    if (GetWindow(w, GW_OWNER) != s->first || !IsWindowVisible(w)) return TRUE;
    s->second = w;
    return FALSE;
}
HWND owned_popup(HWND owner) {
    std::pair<HWND, HWND> s{owner, nullptr};
    EnumThreadWindows(GetWindowThreadProcessId(owner, nullptr), match_owned, reinterpret_cast<LPARAM>(&s));
    return s.second;
}

// A click on the check box of a line of a check-list box.
void click_box(HWND list, int line) {
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&r));
    LPARAM at = MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
}

class Dialogs : public testing::Test {
protected:
    CQuillonApp app;
    temp_folder work;
    void SetUp() override { app.m_workDir = work.path(); }
};

TEST_F(Dialogs, SelectionTicksDecideStartAndChoice) {
    update_dat answer;
    for (const wchar_t *title : {L"時刻表データ 2026年12月", L"路線バス", L"プログラム修正"}) answer.updaters.push_back({title, {}, false});
    CSelectDlg dialog(nullptr);
    dialog.m_pUpdateDat = &answer;
    struct step {
        int line;         // the line whose box is clicked
        bool start_after; // "開始" enabled afterwards
    };
    INT_PTR r = run_driven(dialog, L"ソフトウェア・アップデート", [&](HWND d) {
        HWND list = GetDlgItem(d, 1011);
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
        EXPECT_TRUE(visible(d, 1011));
        EXPECT_FALSE(visible(d, 1023));
        EXPECT_TRUE(enabled(d, IDOK));
        EXPECT_EQ(item_text(d, IDCANCEL), L"キャンセル");
        // Long titles scroll sideways: the extent covers the widest line.
        EXPECT_GT(SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0), 0);
        for (step s : {step{0, true}, step{1, true}, step{2, false}, step{2, true}, step{0, true}}) {
            click_box(list, s.line);
            EXPECT_EQ(enabled(d, IDOK), s.start_after) << "after line " << s.line;
            if (!s.start_after) {
                // Enter starts nothing while nothing is ticked.
                SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                EXPECT_TRUE(IsWindow(d));
            }
        }
        // A click on the text, not the box, changes no tick.
        RECT rect{};
        SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.right - 5, (rect.top + rect.bottom) / 2));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(rect.right - 5, (rect.top + rect.bottom) / 2));
        press(d, IDOK);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dialog.m_choice, (std::vector<int>{1, 0, 1}));
}

TEST_F(Dialogs, SelectionCancelKeepsAllChosen) {
    update_dat answer;
    answer.updaters.push_back({L"a", {}, false});
    answer.updaters.push_back({L"b", {}, false});
    CSelectDlg dialog(nullptr);
    dialog.m_pUpdateDat = &answer;
    INT_PTR r = run_driven(dialog, L"ソフトウェア・アップデート", [](HWND d) {
        click_box(GetDlgItem(d, 1011), 0);
        PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(dialog.m_choice, (std::vector<int>{1, 1}));
}

TEST_F(Dialogs, InformationWithAndWithoutCancel) {
    for (int with_cancel : {1, 0}) {
        SCOPED_TRACE(with_cancel);
        CInfoDlg dialog(with_cancel, nullptr);
        dialog.m_strMessage = L"一行目\n二行目";
        INT_PTR r = run_driven(dialog, L"情報", [&](HWND d) {
            EXPECT_EQ(item_text(d, 1013), L"一行目\n二行目");
            EXPECT_NE(SendMessageW(GetDlgItem(d, 1018), STM_GETICON, 0, 0), 0);
            EXPECT_EQ(visible(d, IDCANCEL), with_cancel == 1);
            RECT client, ok;
            GetClientRect(d, &client);
            GetWindowRect(GetDlgItem(d, IDOK), &ok);
            MapWindowPoints(nullptr, d, reinterpret_cast<POINT *>(&ok), 2);
            int centre_gap = (ok.left - client.left) - (client.right - ok.right);
            if (with_cancel)
                EXPECT_GT(centre_gap, 20);  // OK stays left of Cancel
            else
                EXPECT_LE(std::abs(centre_gap), 1);  // a single OK in the middle
            SendMessageW(GetDlgItem(d, 1017), BM_CLICK, 0, 0);
            press(d, IDOK);
        });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(dialog.m_bDontShow, 1);
    }
}

TEST_F(Dialogs, SettingsEnablingFollowsTheChoices) {
    CSetupDlg dialog(nullptr);
    dialog.m_nProxyType = 2;
    dialog.m_strAddress = L"proxy.example";
    dialog.m_nPort = 8080;
    dialog.m_bSaveFiles = 1;
    dialog.m_strSaveFolder = L"C:\\kept";
    struct row {
        int radio;
        bool open_settings, address;
    };
    INT_PTR r = run_driven(dialog, L"通信設定", [](HWND d) {
        EXPECT_EQ(IsDlgButtonChecked(d, 1054), BST_CHECKED);
        EXPECT_EQ(item_text(d, 1005), L"proxy.example");
        EXPECT_EQ(item_text(d, 1006), L"8080");
        EXPECT_EQ(item_text(d, 1020), L"C:\\kept");
        EXPECT_EQ(SendMessageW(GetDlgItem(d, 1005), EM_GETLIMITTEXT, 0, 0), 255);
        // One group: the arrow keys go round the three choices.
        const std::vector<int> choices{1052, 1053, 1054};
        std::vector<int> round;
        HWND at = GetDlgItem(d, 1052);
        for (int i = 0; i < 3; ++i, at = GetNextDlgGroupItem(d, at, FALSE)) round.push_back(GetDlgCtrlID(at));
        EXPECT_EQ(round, choices);
        EXPECT_EQ(at, GetDlgItem(d, 1052));  // and back to the first
        for (row w : {row{1053, true, false}, row{1052, false, false}, row{1054, false, true}, row{1053, true, false}}) {
            SendMessageW(GetDlgItem(d, w.radio), BM_CLICK, 0, 0);
            SCOPED_TRACE(w.radio);
            EXPECT_EQ(ticked(d, choices), std::vector<int>{w.radio});  // one choice ticked, the last clicked
            // Tab from the last button comes into the group at the ticked choice.
            EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(d, GetDlgItem(d, IDCANCEL), FALSE)), w.radio);
            EXPECT_EQ(enabled(d, 1055), w.open_settings);
            for (int id : {1001, 1002, 1005, 1006}) EXPECT_EQ(enabled(d, id), w.address) << id;
        }
        for (bool ticked : {false, true, false}) {
            SendMessageW(GetDlgItem(d, 1019), BM_CLICK, 0, 0);
            for (int id : {1020, 1021, 1022}) EXPECT_EQ(enabled(d, id), ticked) << id;
            EXPECT_EQ(item_text(d, 1020), L"C:\\kept");  // the folder text stays
        }
        press(d, IDOK);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dialog.m_nProxyType, 1);
    EXPECT_EQ(dialog.m_nPort, 8080);
    EXPECT_EQ(dialog.m_bSaveFiles, 0);
    EXPECT_EQ(dialog.m_strSaveFolder, L"C:\\kept");

    CSetupDlg empty_port(nullptr);
    empty_port.m_nPort = 99;
    r = run_driven(empty_port, L"通信設定", [](HWND d) {
        SetWindowTextW(GetDlgItem(d, 1006), L"");
        press(d, IDOK);
    });
    EXPECT_EQ(empty_port.m_nPort, 0);
}

// With the manual proxy chosen, a port outside 0-65535 is refused with a
// message and the focus back on the field; the dialog stays until it is mended.
TEST_F(Dialogs, SettingsRefuseAPortOutsideItsRange) {
    const struct {
        const wchar_t *typed;
        bool refused;
        int port;
    } cases[] = {
        {L"-12", true, 0},       {L"70000", true, 0},   {L"65536", true, 0}, {L"99999999999999999999", true, 0},
        {L"12ab", true, 0},      {L"65535", false, 65535}, {L"0", false, 0}, {L" 8080 ", false, 8080},
        {L"", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(utf8(c.typed));
        CSetupDlg dialog(nullptr);
        dialog.m_nProxyType = 2;
        dialog.m_strAddress = L"proxy.example";
        dialog.m_nPort = 3128;
        std::wstring said;
        bool focused = false, still_open = false;
        INT_PTR r = run_driven(dialog, L"通信設定", [&](HWND d) {
            SetWindowTextW(GetDlgItem(d, 1006), c.typed);
            press(d, IDOK);
            if (c.refused) {
                HWND box = nullptr;  // the message box the dialog owns
                for (int i = 0; i < 200 && !box; ++i, Sleep(25)) box = owned_popup(d);
                if (box) {
                    said = message_box_text(box);
                    press(box, IDOK);
                    for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(25);
                    Sleep(100);
                }
                still_open = IsWindow(d) != FALSE;
                // The dialog's thread puts the focus back once the box has
                // returned: under load that can take a while.
                for (int i = 0; i < 200 && !focused; ++i) {
                    GUITHREADINFO g{};
                    g.cbSize = sizeof g;
                    GetGUIThreadInfo(GetWindowThreadProcessId(d, nullptr), &g);
                    focused = g.hwndFocus == GetDlgItem(d, 1006) &&
                              SendDlgItemMessageW(d, 1006, EM_GETSEL, 0, 0) == MAKELRESULT(0, lstrlenW(c.typed));
                    if (!focused) Sleep(25);
                }
                SetWindowTextW(GetDlgItem(d, 1006), L"8080");
                press(d, IDOK);
            }
        });
        EXPECT_EQ(r, IDOK);
        if (c.refused) {
            EXPECT_EQ(said, L"ポートには 0 から 65535 までの数字を入力してください。");
            EXPECT_TRUE(still_open);
            EXPECT_TRUE(focused);
            EXPECT_EQ(dialog.m_nPort, 8080);
        } else {
            EXPECT_EQ(dialog.m_nPort, c.port);
        }
    }
}

// The start dialog's worker: the positions it posts, its end value, and Escape.
struct posted_watch {
    static inline std::vector<std::pair<WPARAM, LPARAM>> seen;
    // The bar position at which Escape is pressed (0: never), and whether the
    // worker had posted anything more by the time it had been taken.
    static inline LPARAM escape_at = 0;
    static inline bool posted_before_escape_taken = false;
    static LRESULT CALLBACK hook(int code, WPARAM w, LPARAM l) {
        auto *m = reinterpret_cast<MSG *>(l);
        if (code == HC_ACTION && w == PM_REMOVE && m->message == WM_USER + 1) {
            seen.emplace_back(m->wParam, m->lParam);
            if (escape_at && m->wParam == 3 && m->lParam == escape_at) {
                SendMessageW(m->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                MSG next;
                posted_before_escape_taken = PeekMessageW(&next, m->hwnd, WM_USER + 1, WM_USER + 1, PM_NOREMOVE);
            }
        }
        return CallNextHookEx(nullptr, code, w, l);
    }
};

class StartDialog : public Dialogs {
protected:
    std::string name = "start" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    std::wstring answers = peer_folder("PEER_ANSWER_DIR");
    Setting setting;
    update_dat answer;
    HHOOK hook = nullptr;

    void SetUp() override {
        Dialogs::SetUp();
        setting.proxyType = 0;
        posted_watch::seen.clear();
        posted_watch::escape_at = 0;
        posted_watch::posted_before_escape_taken = false;
        hook = SetWindowsHookExW(WH_GETMESSAGE, posted_watch::hook, nullptr, GetCurrentThreadId());
        CreateDirectoryW((answers + L"\\" + std::wstring(name.begin(), name.end()) + L".files").c_str(), nullptr);
    }
    void TearDown() override {
        UnhookWindowsHookEx(hook);
        std::wstring n(name.begin(), name.end());
        DeleteFileW((answers + L"\\" + n + L".dat").c_str());
        DeleteFileW((answers + L"\\" + n + L".request").c_str());
        DeleteFileW((answers + L"\\" + n + L".files\\bus.dat").c_str());
        DeleteFileW((answers + L"\\" + n + L".files\\bus.dat.sig").c_str());
        RemoveDirectoryW((answers + L"\\" + n + L".files").c_str());
    }
    std::wstring base() { return L"http://" + peer("PEER_HTTP") + L"/answers/" + std::wstring(name.begin(), name.end()); }
    void answer_with(const std::string &text) {
        write_file(answers + L"\\" + std::wstring(name.begin(), name.end()) + L".dat", text);
    }
    // Without `drive` nobody waits for the window: a quick query may end before it shows.
    INT_PTR run(CStartDlg &dialog, const std::wstring &url, const std::function<void(HWND)> &drive = nullptr) {
        dialog.m_strUrl = url;
        dialog.m_pSetting = &setting;
        dialog.m_pUpdateDat = &answer;
        return drive ? run_driven(dialog, L"ファイルのダウンロード", drive) : dialog.DoModal();
    }
    using positions = std::vector<std::pair<WPARAM, LPARAM>>;
};

TEST_F(StartDialog, MilestonesOfAnAnswerWithBusData) {
    std::wstring n(name.begin(), name.end());
    write_file(answers + L"\\" + n + L".files\\bus.dat", "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n");
    sign_file(answers + L"\\" + n + L".files\\bus.dat");
    write_file(work / L"lumet.dat", "101\t7\t1\t0\t100\tb101.dat\tTokyo\tA bus\r\n");
    ASSERT_EQ(lumet_open(ToUtf8(work / L"lumet.dat").c_str()), 0);
    answer_with("result=0\r\ntitle=x\r\nbus_url=" + utf8(base()) + "/files/bus.dat\r\n");
    CStartDlg dialog(nullptr);
    INT_PTR end = run(dialog, base() + L"/cgi-bin/update.cgi?a=1");
    lumet_rollback();
    lumet_close();
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(dialog.m_bTransferFailed);
    EXPECT_EQ(posted_watch::seen, (positions{{3, 20}, {3, 40}, {3, 60}, {3, 80}, {100, 0}}));
    EXPECT_EQ(dialog.m_hThread, nullptr);
    ASSERT_EQ(answer.updaters.size(), 1u);
    EXPECT_TRUE(file_exists(work / L"update.dat"));
    EXPECT_TRUE(file_exists(work / L"1\\bus.dat"));  // in a folder of its own
}

// The bus-data package reaches the library only as the publisher signed it.
TEST_F(StartDialog, BusPackageReachesTheLibraryOnlySigned) {
    std::wstring n(name.begin(), name.end());
    const std::wstring published = answers + L"\\" + n + L".files\\bus.dat", journal = work / L"journal.txt";
    const std::string data = "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n";
    write_file(work / L"lumet.dat", "101\t7\t1\t0\t100\tb101.dat\tTokyo\tA bus\r\n");
    answer_with("result=0\r\ntitle=x\r\nbus_url=" + utf8(base()) + "/files/bus.dat\r\n");
    SetEnvironmentVariableW(L"STAND_IN_JOURNAL", journal.c_str());
    struct row {
        const char *what;
        std::function<void()> publish;
        INT_PTR end;
    } rows[] = {
        {"signed", [&] { write_file(published, data), sign_file(published); }, 0},
        {"unsigned", [&] { write_file(published, data), DeleteFileW((published + L".sig").c_str()); }, 2},
        {"signed by another key", [&] { write_file(published, data), sign_file(published, stranger_key()); }, 2},
        {"changed after signing", [&] { write_file(published, data), sign_file(published), write_file(published, data + data); }, 2},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        w.publish();
        DeleteFileW(journal.c_str());
        posted_watch::seen.clear();
        answer.reset();
        ASSERT_EQ(lumet_open(ToUtf8(work / L"lumet.dat").c_str()), 0);
        CStartDlg dialog(nullptr);
        INT_PTR end = run(dialog, base() + L"/cgi-bin/update.cgi?a=1");
        lumet_rollback();
        lumet_close();
        EXPECT_EQ(end, w.end);
        EXPECT_EQ(dialog.m_bTransferFailed, w.end != 0);
        EXPECT_EQ(read_file(journal).find("lumet_update") != std::string::npos, w.end == 0) << read_file(journal);
        const positions applied{{3, 20}, {3, 40}, {3, 60}, {3, 80}, {100, 0}}, refused{{3, 20}, {3, 40}, {100, 2}};
        EXPECT_EQ(posted_watch::seen, w.end == 0 ? applied : refused);
    }
    SetEnvironmentVariableW(L"STAND_IN_JOURNAL", nullptr);
    DeleteFileW((published + L".sig").c_str());
}

// The library takes the package's path in the ANSI code page (932). A path
// that the code page cannot spell exactly would hand it another file than
// the one checked: "¥" becomes "\", "é" becomes "e".
TEST_F(StartDialog, BusPackageWhosePathTheCodePageChangesIsNotApplied) {
    std::wstring n(name.begin(), name.end());
    const std::wstring published = answers + L"\\" + n + L".files\\bus.dat", journal = work / L"journal.txt";
    write_file(published, "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n");
    sign_file(published);
    write_file(work / L"lumet.dat", "101\t7\t1\t0\t100\tb101.dat\tTokyo\tA bus\r\n");
    answer_with("result=0\r\ntitle=x\r\nbus_url=" + utf8(base()) + "/files/bus.dat\r\n");
    SetEnvironmentVariableW(L"STAND_IN_JOURNAL", journal.c_str());
    struct row {
        const wchar_t *folder;   // the working folder, as the system spells it
        const wchar_t *planted;  // where the ANSI spelling of its path leads
    } rows[] = {
        {L"x\u00A5..\u00A5w", L"w"},
        {L"caf\u00E9", L"cafe"},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(utf8(w.folder));
        ASSERT_TRUE(CreateDirectoryW((work / w.folder).c_str(), nullptr));
        CreateDirectoryW((work / w.planted).c_str(), nullptr);
        CreateDirectoryW((work / w.planted + L"\\1").c_str(), nullptr);
        write_file(work / w.planted + L"\\1\\bus.dat", "666\t10\t1\t0\t200\tb666.dat\tTokyo\tUnsigned bus\r\n");
        app.m_workDir = work / w.folder;
        DeleteFileW(journal.c_str());
        answer.reset();
        ASSERT_EQ(lumet_open(ToUtf8(work / L"lumet.dat").c_str()), 0);
        CStartDlg dialog(nullptr);
        INT_PTR end = run(dialog, base() + L"/cgi-bin/update.cgi?a=1");
        lumet_company records[8];
        const int listed = lumet_get_list(ToAnsi(L"Tokyo").c_str(), 8, records);
        bool unsigned_listed = false;
        for (int i = 0; i < listed; ++i) unsigned_listed = unsigned_listed || records[i].code == 666;
        lumet_rollback();
        lumet_close();
        EXPECT_FALSE(unsigned_listed);
        EXPECT_EQ(read_file(journal).find("lumet_update"), std::string::npos) << read_file(journal);
        EXPECT_EQ(end, 2);
        EXPECT_TRUE(dialog.m_bTransferFailed);
    }
    SetEnvironmentVariableW(L"STAND_IN_JOURNAL", nullptr);
    DeleteFileW((published + L".sig").c_str());
}

// This program carries the key resource as QUILLON.EXE does: the build's two keys.
TEST(PinnedKeys, TheBuildsKeysFromTheResources) {
    const signing::key_set &keys = PinnedKeys();
    EXPECT_EQ(keys.carried, 2u);
    ASSERT_EQ(keys.keys.size(), 2u);
    EXPECT_EQ(signing::KeyIdText(keys.keys[0].id), L"a9b4f3afbbce68bf");
    EXPECT_EQ(signing::KeyIdText(keys.keys[1].id), L"e9e007ffd3b30260");
    EXPECT_TRUE(signing::SignaturesRequired(keys));
}

TEST_F(StartDialog, EndValues) {
    struct row {
        const char *what;
        std::string answer;  // "" for none
        std::wstring path;
        INT_PTR end;
        bool transfer_failed;
        positions posted;
    } rows[] = {
        {"answer without bus data", "result=0\r\n", L"/q", 0, false, {{3, 20}, {3, 40}, {100, 0}}},
        {"unreadable answer", "result=00\r\n", L"/q", -206, false, {{3, 20}, {100, -206}}},
        // The library is not open here, so it refuses the package: a failure of lumet_update.
        {"bus package not applied", "result=0\r\ntitle=x\r\nbus_url=BASE/files/bus.dat\r\n", L"/q", -201, false,
         {{3, 20}, {3, 40}, {3, 60}, {3, 80}, {100, -201}}},
        // Its server cannot be reached: a failed transfer, not a result of lumet_update.
        {"bus package server unreachable", "result=0\r\ntitle=x\r\nbus_url=http://127.0.0.1:1/b.dat\r\n", L"/q", 1, true,
         {{3, 20}, {3, 40}, {100, 1}}},
        {"no answer from the server", "", L"/q", 1, true, {{100, 1}}},
    };
    write_file(answers + L"\\" + std::wstring(name.begin(), name.end()) + L".files\\bus.dat", "205\t10\t1\t0\t200\tb\tT\tB\r\n");
    sign_file(answers + L"\\" + std::wstring(name.begin(), name.end()) + L".files\\bus.dat");
    for (row &w : rows) {
        SCOPED_TRACE(w.what);
        posted_watch::seen.clear();
        answer.reset();
        std::wstring n(name.begin(), name.end());
        DeleteFileW((answers + L"\\" + n + L".dat").c_str());
        if (!w.answer.empty()) answer_with(std::regex_replace(w.answer, std::regex("BASE"), utf8(base())));
        CStartDlg dialog(nullptr);
        std::wstring url = base() + w.path;
        INT_PTR end = run(dialog, url);
        EXPECT_EQ(end, w.end);
        EXPECT_EQ(dialog.m_bTransferFailed, w.transfer_failed);
        EXPECT_EQ(posted_watch::seen, w.posted);
    }
}

TEST_F(StartDialog, EscapeDuringTheTransferEndsWithMinusOne) {
    CStartDlg dialog(nullptr);
    INT_PTR end = run(dialog, L"http://" + peer("PEER_HTTP") + L"/stallbody/3", [](HWND d) {
        PostMessageW(d, WM_KEYDOWN, VK_RETURN, 0);  // Enter does nothing
        Sleep(200);
        EXPECT_TRUE(IsWindow(d));
        PostMessageW(d, WM_KEYDOWN, VK_ESCAPE, 0);
        Sleep(300);
        EXPECT_TRUE(IsWindow(d));  // it stays until the transfer notices
    });
    EXPECT_EQ(end, -1);
    EXPECT_FALSE(dialog.m_bTransferFailed);
    EXPECT_EQ(posted_watch::seen, (positions{{100, -1}}));
}

// While the answer is read, after its transfer and before the bus-data
// package's: the package is not fetched, the end is the user's.
TEST_F(StartDialog, EscapeBetweenTheAnswerAndTheBusPackageFetchesNoPackage) {
    std::wstring n(name.begin(), name.end());
    write_file(answers + L"\\" + n + L".files\\bus.dat", "205\t10\t1\t0\t200\tb205.dat\tTokyo\tB bus\r\n");
    sign_file(answers + L"\\" + n + L".files\\bus.dat");
    // Lines the answer's reader passes over, as many as the largest answer
    // holds, make its reading take a while.
    std::string text = "result=0\r\ntitle=x\r\nbus_url=" + utf8(base()) + "/files/bus.dat\r\n";
    const std::size_t head = text.size();
    text.resize(answer_size_limit, 'x');
    for (std::size_t i = head + 1; i < text.size(); i += 2) text[i] = '\n';
    answer_with(text);
    posted_watch::escape_at = 20;
    CStartDlg dialog(nullptr);
    INT_PTR end = run(dialog, base() + L"/q");
    // The Escape was taken while the worker still read: it had posted nothing more by then.
    ASSERT_FALSE(posted_watch::posted_before_escape_taken);
    EXPECT_EQ(end, -1);
    EXPECT_FALSE(dialog.m_bTransferFailed);
    EXPECT_EQ(posted_watch::seen, (positions{{3, 20}, {3, 40}, {100, -1}}));
    EXPECT_FALSE(file_exists(work / L"1\\bus.dat"));
}

TEST_F(StartDialog, EscapeAfterTheLastTransferChangesNothing) {
    posted_watch::escape_at = 40;
    answer_with("result=0\r\ntitle=x\r\n");
    CStartDlg dialog(nullptr);
    INT_PTR end = run(dialog, base() + L"/q");
    EXPECT_EQ(app.m_cancel, 0);  // the Escape was seen
    EXPECT_EQ(end, 0);
    EXPECT_EQ(posted_watch::seen, (positions{{3, 20}, {3, 40}, {100, 0}}));
}

TEST_F(Dialogs, DownloadOfUpdatersWithoutFilesFetchesNothing) {
    Setting setting;
    update_dat::updater empty{L"空", {}, false};
    CDownloadDlg dialog(nullptr);
    dialog.m_pSetting = &setting;
    dialog.m_updaters = {&empty, &empty};
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.m_programs.empty());
    EXPECT_EQ(dialog.m_hThread, nullptr);
}

TEST_F(Dialogs, DownloadDialogShowsWhatItIsSent) {
    Setting setting;
    setting.proxyType = 0;
    update_dat::updater slow{L"遅い更新", {{L"http://" + peer("PEER_HTTP") + L"/stallbody/3", 1000}}, false};
    CDownloadDlg dialog(nullptr);
    dialog.m_pSetting = &setting;
    dialog.m_updaters.push_back(&slow);
    INT_PTR r = run_driven(dialog, L"ファイルのダウンロードとアップデート", [&](HWND d) {
        EXPECT_EQ(item_text(d, 1013), L"遅い更新 をダウンロードしています...");
        PostMessageW(d, WM_KEYDOWN, VK_RETURN, 0);  // Enter does nothing
        SendMessageW(d, WM_USER + 1, 3, 42);
        EXPECT_EQ(item_text(d, 1015), L"42%");
        EXPECT_EQ(SendMessageW(GetDlgItem(d, 1009), PBM_GETPOS, 0, 0), 42);
        SendMessageW(d, WM_USER + 1, 3, -1);
        EXPECT_EQ(item_text(d, 1015), L"???%");
        EXPECT_EQ(SendMessageW(GetDlgItem(d, 1009), PBM_GETPOS, 0, 0), 42);
        SendMessageW(d, WM_USER + 1, 7, 0);  // nothing
        EXPECT_TRUE(IsWindow(d));
        SendMessageW(d, WM_USER + 2, 33, 0);
        EXPECT_EQ(item_text(d, 1016), L"33%");
        EXPECT_EQ(SendMessageW(GetDlgItem(d, 1010), PBM_GETPOS, 0, 0), 33);
        app.m_cancel = 0;  // what "Yes" to the question does
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(dialog.m_programs.empty());
}

}  // namespace
