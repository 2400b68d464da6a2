// The route-bus runs of QUILLON.EXE as whole processes: its dialogs driven
// through their windows, the bus-data library stand-in with the sample
// database, the update server stand-in, the update-program, owner and
// Keldmar stand-ins. The stand-ins write what they were asked to do into one
// journal, so the order of a run can be read back.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "publisher_signing.h"
#include "remote_controls.h"
#include "test_support.h"
#include "windows_helpers.h"

namespace {

using namespace testing_support;

const std::wstring bus_caption = L"路線バスの追加・削除";
const std::wstring confirm_caption = L"追加・削除の確認";
const std::wstring box_caption = L"ソフトウェア・アップデート";
const std::wstring start_caption = L"ファイルのダウンロード";
// Control ids of the add/remove dialog and its confirmation. The tests find the add/remove dialog
// by bus_caption plus pref_list, and the confirmation by confirm_caption plus add_list.
const int pref_list = 1042, company_list = 1043, add_button = 1044, remove_button = 1045, chosen_list = 1046,
          counter = 1047, add_list = 1049, remove_list = 1050;

std::wstring bin_folder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// A visible window of the process with that caption that holds `control`.
HWND dialog_with(DWORD pid, const std::wstring &caption, int control, DWORD timeout_ms = 30000) {
    // Polls in 100 ms steps until a window with the caption also holds the control. A caption
    // alone is not enough: the welcome dialog and the add/remove dialog both use bus_caption and
    // differ only by control.
    ULONGLONG until = GetTickCount64() + timeout_ms;
    while (GetTickCount64() < until) {
        HWND window = wait_for_window(pid, caption, 100);
        if (window && GetDlgItem(window, control)) {
            Sleep(200);  // let it finish its start
            return window;
        }
    }
    return nullptr;
}

// Sends BN_CLICKED to the dialog itself, synchronously. The click has been handled when this
// returns, and the button's enabled state is not consulted, which is why the tests check enabled()
// separately first.
void click(HWND dialog, int button) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// The item data of each line; the tests compare it with company codes.
std::vector<LPARAM> codes_of(const std::vector<control_line> &lines) {
    std::vector<LPARAM> out;
    for (const control_line &l : lines) out.push_back(l.data);
    return out;
}

std::vector<std::wstring> texts_of(const std::vector<control_line> &lines) {
    std::vector<std::wstring> out;
    for (const control_line &l : lines) out.push_back(l.text);
    return out;
}

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Stripping a trailing carriage return lets CRLF and LF files read alike; blank lines are
        // dropped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    return f;
}

// Codes of the sample database's companies that can be chosen, ascending.
const std::vector<int> visible = {1001,  1002,  1003,  4001,  4002,  13001, 13002, 13003, 13004, 13005,
                                  13006, 13007, 13008, 13009, 13010, 14001, 14002, 14003, 14004, 14005,
                                  14006, 23001, 23002, 23003, 26001, 26002, 27001, 27002, 27003, 27004,
                                  27005, 27006, 40001, 40002, 40003, 40004, 47001, 47002, 99001};
// Both codes are hidden companies of the sample database. install_all_but keeps 13099 installed,
// while 27099 is never installed in these runs.
const int hidden_installed = 13099, hidden_offered = 27099;
// These are line indexes in the prefecture list, which follows the prefecture table order.
const int tokyo = 12, osaka = 26;

std::vector<int> visible_without(const std::set<int> &left_out) {
    std::vector<int> out;
    for (int code : visible)
        if (!left_out.count(code)) out.push_back(code);
    return out;
}

class Bus : public Client {
protected:
    std::wstring files = answers + L"\\" + name + L".files";
    std::wstring journal = product / L"journal.txt";
    DWORD program_size = 0;

    void SetUp() override {
        Client::SetUp();
        CreateDirectoryW(files.c_str(), nullptr);
        // The publishing has to come before database(), because every record's size field is
        // program_size.
        program_size = publish(L"busdata.exe");
        // Every visible company gets its own signed b<code>.exe, each a copy of the same update
        // program.
        for (int code : visible) publish(L"b" + std::to_wstring(code) + L".exe");
        // Removal runs start Keldmar.EXE from the product folder, as RemovalsOnlyInOrder reads in
        // the log.
        ASSERT_TRUE(CopyFileW((bin_folder() + L"Keldmar.EXE").c_str(), (product / L"Keldmar.EXE").c_str(), FALSE));
        SetEnvironmentVariableW(L"STAND_IN_JOURNAL", journal.c_str());
        // With 0 the welcome dialog is skipped. WelcomeCancelledDoesNothingAndItsBoxIsRemembered
        // sets 1 to get it.
        ini(L"BUS_WELCOME", L"0");
        ini(L"CNTURL", L"http://" + peer("PEER_HTTP") + L"/answers/" + name + L"-cnt/cgi-bin/dlcnt/dlcnt.cgi");
        ini(L"PROXY_TYPE", L"0");
        // By default 1001, 13001, 27001 and the hidden 13099 are installed. The later tests'
        // expected lists start from this set.
        database({1001, 13001, 27001, hidden_installed});
        // Answers come in Shift_JIS.
        answer(ansi(L"result=0\r\ntitle=路線バスデータ\r\nurl=") + file_url(L"busdata.exe") + "\r\nsize=" +
               std::to_string(program_size) + "\r\n");
    }
    void TearDown() override {
        // The failure rows set these variables in this process. Clearing them keeps the next
        // test's client from inheriting a forced library fault.
        SetEnvironmentVariableW(L"STAND_IN_JOURNAL", nullptr);
        SetEnvironmentVariableW(L"LUMET_FAIL_INSTALLED", nullptr);
        SetEnvironmentVariableW(L"LUMET_UNKNOWN_CODES", nullptr);
        remove_published(files);
        DeleteFileW((answers + L"\\" + name + L"-cnt.request").c_str());
        Client::TearDown();
    }

    DWORD publish(const std::wstring &file) {
        EXPECT_TRUE(CopyFileW((bin_folder() + L"update_program.exe").c_str(), (files + L"\\" + file).c_str(), FALSE));
        sign_file(files + L"\\" + file);
        WIN32_FILE_ATTRIBUTE_DATA a{};
        GetFileAttributesExW((files + L"\\" + file).c_str(), GetFileExInfoStandard, &a);
        return a.nFileSizeLow;
    }
    std::string file_url(const std::wstring &file) {
        return "http://" + utf8(peer("PEER_HTTP")) + "/answers/" + utf8(name) + "/files/" + utf8(file);
    }
    // The sample database with these companies installed; every company's
    // file is the stand-in update program.
    void database(const std::set<int> &installed) {
        std::string out;
        // Each sample line must have eight tab-separated fields. Field 0 is the code, field 2 is
        // rewritten as the installed flag "1" or "0", and field 4 as the file size; the other
        // fields are copied as they are.
        for (const std::string &line : split_lines(read_file(bin_folder() + L"sample_lumet.dat"))) {
            std::vector<std::string> f = fields(line);
            ASSERT_EQ(f.size(), 8u) << line;
            f[2] = installed.count(std::stoi(f[0])) ? "1" : "0";
            f[4] = std::to_string(program_size);
            for (std::size_t i = 0; i < f.size(); ++i) out += f[i] + (i + 1 < f.size() ? "\t" : "\r\n");
        }
        write_file(product / L"lumet.dat", out);
    }
    // Installs every visible company but those, and the hidden one; the visible installed, ascending.
    std::vector<int> install_all_but(const std::set<int> &left_out) {
        // The returned list leaves out the hidden company, because the dialog never shows it.
        std::vector<int> installed = visible_without(left_out);
        std::set<int> in(installed.begin(), installed.end());
        in.insert(hidden_installed);
        database(in);
        return installed;
    }
    // The journal without the owner's start lines.
    std::vector<std::string> journal_lines() {
        std::vector<std::string> lines = split_lines(read_file(journal));
        // rfind at position 0 tests for a prefix. The owner's start lines are dropped because
        // their timing is not part of the order these tests check.
        std::erase_if(lines, [](const std::string &l) { return l.rfind("owner started", 0) == 0 || l.rfind("owner folder", 0) == 0 ||
                   l.rfind("owner hwnd", 0) == 0;
        });
        return lines;
    }
    void note(const std::wstring &line) {
        std::string text = read_file(journal) + utf8(line) + "\r\n";
        write_file(journal, text);
    }
    // Installed codes of the database file, as the client left it.
    std::set<int> installed_now() {
        std::set<int> out;
        for (const std::string &line : split_lines(read_file(product / L"lumet.dat"))) {
            std::vector<std::string> f = fields(line);
            // Shorter lines are skipped rather than indexed.
            if (f.size() > 2 && f[2] == "1") out.insert(std::stoi(f[0]));
        }
        return out;
    }
    std::wstring bus(const std::wstring &more = L"") { return L"/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /bus" + more; }

    // Answers the next message box of the client, noting its text in the journal.
    std::wstring answer_box(const child_process &client, int button = IDOK) {
        // 0xFFFF is the id of a message box's text control, which tells the box apart from other
        // windows with the same caption.
        HWND box = dialog_with(client.id(), box_caption, 0xFFFF, 60000);
        if (!box) return L"(none)";
        std::wstring text = message_box_text(box);
        note(L"message " + text);
        press(box, button);
        // Waits up to about 2 s (100 × 20 ms) for the box to go, so a following answer_box cannot
        // find the same box again.
        for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(20);
        return text;
    }
    // Chooses in the add/remove dialog: `adds` lines of a prefecture's list, then OK there and in the confirmation.
    void choose(const child_process &client, int prefecture, const std::vector<int> &adds,
                const std::vector<int> &removes = {}) {
        HWND dialog = dialog_with(client.id(), bus_caption, pref_list);
        ASSERT_NE(dialog, nullptr) << log();
        // Removals are located by item data and then selected by their index in the chosen list,
        // because the list order depends on what is installed.
        if (!removes.empty()) {
            std::vector<control_line> chosen = list_view_lines(GetDlgItem(dialog, chosen_list));
            std::vector<int> items;
            for (int code : removes)
                for (std::size_t i = 0; i < chosen.size(); ++i)
                    if (chosen[i].data == code) items.push_back(static_cast<int>(i));
            select_list_view_items(GetDlgItem(dialog, chosen_list), items);
            click(dialog, remove_button);
        }
        if (!adds.empty()) {
            // Selecting the prefecture fills the company list, so it must come before the company
            // lines are selected by index.
            select_list_box_lines(dialog, pref_list, {prefecture});
            select_list_box_lines(dialog, company_list, adds);
            click(dialog, add_button);
        }
        // OK on the add/remove dialog opens the confirmation, which is accepted in turn.
        press(dialog, IDOK);
        HWND confirm = dialog_with(client.id(), confirm_caption, add_list);
        ASSERT_NE(confirm, nullptr);
        press(confirm, IDOK);
    }
};

TEST_F(Bus, AddRemoveDialogKeepsTheLimitAndTheLists) {
    // 28 chosen: Tokyo's 13002-13004 can be added, Osaka's only other company is hidden.
    const std::vector<int> installed =
        install_all_but({13002, 13003, 13004, 26001, 26002, 40001, 40002, 40003, 40004, 47001, 47002});
    // 39 visible codes minus the 11 left out leave 28.
    ASSERT_EQ(installed.size(), 28u);
    child_process client(L"QUILLON.EXE", bus(), product.path());
    HWND dialog = dialog_with(client.id(), bus_caption, pref_list);
    ASSERT_NE(dialog, nullptr);
    HWND chosen = GetDlgItem(dialog, chosen_list);

    // The installed companies, ascending, without the hidden one; grouped by prefecture in table order.
    EXPECT_EQ(codes_of(list_view_lines(chosen)), std::vector<LPARAM>(installed.begin(), installed.end()));
    EXPECT_EQ(list_box_lines(GetDlgItem(dialog, pref_list)).size(), 47u);
    // 30 − 28 = 2.
    EXPECT_EQ(item_text(dialog, counter), L"(あと2社追加可能)");
    EXPECT_FALSE(shows_red(GetDlgItem(dialog, counter)));
    // Nothing differs from what is installed yet, so 決定 (IDOK) is off.
    EXPECT_FALSE(enabled(dialog, IDOK));
    EXPECT_FALSE(enabled(dialog, add_button));
    EXPECT_FALSE(enabled(dialog, remove_button));

    // Osaka: every visible company is chosen, and the hidden one is not offered.
    select_list_box_lines(dialog, pref_list, {osaka});
    // Both visible Osaka companies, 27001 to 27006, are chosen, and 27099 is hidden, so nothing is
    // offered.
    EXPECT_TRUE(list_box_lines(GetDlgItem(dialog, company_list)).empty());

    // Tokyo: three to add, in the library's order; the chosen and the hidden one are not offered.
    select_list_box_lines(dialog, pref_list, {tokyo});
    std::vector<control_line> offered = list_box_lines(GetDlgItem(dialog, company_list));
    EXPECT_EQ(texts_of(offered), (std::vector<std::wstring>{L"多摩中央バス", L"城東交通", L"武蔵野バス"}));
    EXPECT_EQ(codes_of(offered), (std::vector<LPARAM>{13002, 13003, 13004}));

    // All three selected: two go in, the third stays; the counter turns red at 0.
    select_list_box_lines(dialog, company_list, {0, 1, 2});
    EXPECT_TRUE(enabled(dialog, add_button));
    click(dialog, add_button);
    std::vector<control_line> now = list_view_lines(chosen);
    ASSERT_EQ(now.size(), 30u);
    EXPECT_EQ(now[28].data, 13002);
    EXPECT_EQ(now[29].data, 13003);
    EXPECT_TRUE(now[28].selected && now[29].selected && !now[0].selected);
    EXPECT_EQ(texts_of(list_box_lines(GetDlgItem(dialog, company_list))), (std::vector<std::wstring>{L"武蔵野バス"}));
    EXPECT_EQ(item_text(dialog, counter), L"(あと0社追加可能)");
    Sleep(200);
    // At 0 left, the counter is red and the add button is off. The two additions make 決定
    // available.
    EXPECT_TRUE(shows_red(GetDlgItem(dialog, counter)));
    EXPECT_FALSE(enabled(dialog, add_button));
    EXPECT_TRUE(enabled(dialog, IDOK));

    // Removing a company of the shown prefecture puts it back in its place.
    select_list_view_items(chosen, {28});
    EXPECT_TRUE(enabled(dialog, remove_button));
    click(dialog, remove_button);
    EXPECT_EQ(texts_of(list_box_lines(GetDlgItem(dialog, company_list))),
              (std::vector<std::wstring>{L"多摩中央バス", L"武蔵野バス"}));
    EXPECT_EQ(item_text(dialog, counter), L"(あと1社追加可能)");
    Sleep(200);
    EXPECT_FALSE(shows_red(GetDlgItem(dialog, counter)));
    EXPECT_FALSE(enabled(dialog, remove_button));

    // Added and removed again: nothing to do, "決定" off.
    select_list_view_items(chosen, {28});
    click(dialog, remove_button);
    EXPECT_EQ(list_view_lines(chosen).size(), 28u);
    EXPECT_EQ(list_box_lines(GetDlgItem(dialog, company_list)).size(), 3u);
    EXPECT_FALSE(enabled(dialog, IDOK));

    press(dialog, IDCANCEL);
    EXPECT_EQ(answer_box(client), L"路線バスの追加・削除をキャンセルしました。");
    client.wait(30000);
    // A cancel still rolls the library back, but only after its box has been answered. The run
    // ends with -1.
    EXPECT_EQ(journal_lines(), (std::vector<std::string>{"message 路線バスの追加・削除をキャンセルしました。", "lumet_rollback"}));
    EXPECT_NE(log().find("CQuillonApp::DoBus| end. [-1]"), std::string::npos);
}

TEST_F(Bus, MoreThanThirtyInstalledAndBackKeepsTheChoice) {
    // 32 chosen visible companies and the hidden one.
    const std::vector<int> installed = install_all_but({1002, 1003, 4001, 4002, 13010, 26001, 26002});
    // 39 − 7 = 32 visible installed, plus the hidden one.
    ASSERT_EQ(installed.size(), 32u);
    child_process client(L"QUILLON.EXE", bus(), product.path());
    HWND dialog = dialog_with(client.id(), bus_caption, pref_list);
    ASSERT_NE(dialog, nullptr);

    // The first 30 by code; the two others are removals, so "決定" is on.
    std::vector<LPARAM> first30(installed.begin(), installed.begin() + 30);
    // Only the 30 lowest codes stay chosen. The two highest, 47002 and 99001, are cut by the limit
    // and become removals, so 決定 is on without any user change.
    EXPECT_EQ(codes_of(list_view_lines(GetDlgItem(dialog, chosen_list))), first30);
    EXPECT_EQ(item_text(dialog, counter), L"(あと0社追加可能)");
    EXPECT_TRUE(enabled(dialog, IDOK));
    // One more removal by hand: 1001 (北海道).
    select_list_view_items(GetDlgItem(dialog, chosen_list), {0});
    click(dialog, remove_button);
    press(dialog, IDOK);

    HWND confirm = dialog_with(client.id(), confirm_caption, add_list);
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(list_view_lines(GetDlgItem(confirm, add_list)).empty());
    std::vector<control_line> removals = list_view_lines(GetDlgItem(confirm, remove_list));
    // The removals list is ascending by code and mixes the hand-made removal with the two cut by
    // the limit.
    EXPECT_EQ(codes_of(removals), (std::vector<LPARAM>{1001, 47002, 99001}));
    EXPECT_EQ(texts_of(removals), (std::vector<std::wstring>{L"道央バス", L"やんばる交通", L"国際連絡バス"}));

    // "戻る": the same choice again.
    press(confirm, IDCANCEL);
    for (int i = 0; i < 100 && IsWindow(confirm); ++i) Sleep(20);
    dialog = dialog_with(client.id(), bus_caption, pref_list);
    ASSERT_NE(dialog, nullptr);
    std::vector<LPARAM> kept(installed.begin() + 1, installed.begin() + 30);
    // Going back keeps all three removals: installed[1..29] remain, 29 chosen, one slot free.
    EXPECT_EQ(codes_of(list_view_lines(GetDlgItem(dialog, chosen_list))), kept);
    EXPECT_EQ(item_text(dialog, counter), L"(あと1社追加可能)");
    EXPECT_TRUE(enabled(dialog, IDOK));

    press(dialog, IDCANCEL);
    EXPECT_EQ(answer_box(client), L"路線バスの追加・削除をキャンセルしました。");
    client.wait(30000);
    // Cancelling after going back leaves the database exactly as it was installed, hidden company
    // included.
    std::set<int> unchanged(installed.begin(), installed.end());
    unchanged.insert(hidden_installed);
    EXPECT_EQ(installed_now(), unchanged);
}

TEST_F(Bus, AddingTwoCompanies) {
    owner_program owner(product / L"owner.txt");
    child_process client(L"QUILLON.EXE", bus(L" " + owner.option()), product.path());
    // Line indexes 0 and 1 of Tokyo's offered list are 13002 and 13003.
    choose(client, tokyo, {0, 1});  // 多摩中央バス, 城東交通 (東都バス is chosen already)
    EXPECT_EQ(answer_box(client), L"路線バスの追加・削除が完了しました。");
    EXPECT_EQ(client.wait(30000), 0);

    // The query carried the add marker.
    EXPECT_NE(request().find("&bus=add-20240402-1001-13001-27001-13099\""), std::string::npos);
    // The answer's program and the two companies' files were fetched and run.
    std::string ran = read_file(product / L"update_programs.txt");
    for (const char *program : {"busdata.exe|", "b13002.exe|", "b13003.exe|"})
        EXPECT_NE(ran.find(program), std::string::npos) << program << "\n" << ran;
    // Exactly three programs ran: the answer's busdata.exe once, and each added company's file
    // once.
    EXPECT_EQ(split_lines(ran).size(), 3u);
    // The additions are recorded first, then the owner gets its message and closes. The completion
    // box comes before the commit, so nothing is committed until the user has seen it.
    EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lumet_add 多摩中央バス", "lumet_add 城東交通", "owner message 0x0463 wParam=0 lParam=0",
                                                         "owner closing", "message 路線バスの追加・削除が完了しました。", "lumet_commit"}));
    EXPECT_EQ(installed_now(), (std::set<int>{1001, 13001, 13002, 13003, 27001, hidden_installed}));
    std::string text = log();
    EXPECT_NE(text.find(ansi(L"CQuillonApp::DoBus| Add: 多摩中央バス")), std::string::npos);
    EXPECT_NE(text.find("CQuillonApp::DoBus| end. [0]"), std::string::npos);
}

TEST_F(Bus, RemovalsOnlyInOrder) {
    owner_program owner(product / L"owner.txt");
    child_process client(L"QUILLON.EXE", bus(L" " + owner.option()), product.path());
    choose(client, tokyo, {}, {13001});
    EXPECT_EQ(answer_box(client), L"路線バスの追加・削除が完了しました。");
    EXPECT_EQ(client.wait(30000), 0);

    // With no additions there is no download. One rollback comes before the removal, and Keldmar
    // runs hidden with /UPDATE after the owner has closed and before the completion box.
    EXPECT_EQ(journal_lines(),
              (std::vector<std::string>{"lumet_rollback", "lumet_remove 東都バス", "owner message 0x0463 wParam=0 lParam=0",
                                        "owner closing", "Keldmar.EXE /UPDATE [hidden]",
                                        "message 路線バスの追加・削除が完了しました。", "lumet_commit"}));
    EXPECT_FALSE(file_exists(product / L"update_programs.txt"));  // no download dialog
    EXPECT_EQ(installed_now(), (std::set<int>{1001, 27001, hidden_installed}));
    EXPECT_NE(log().find("CQuillonApp::DoBus| Run: " + utf8(product.path()) + "\\Keldmar.EXE /UPDATE"), std::string::npos);
}

TEST_F(Bus, InstalledCompanyTheLibraryDoesNotFindCountsAsRemoved) {
    SetEnvironmentVariableW(L"LUMET_UNKNOWN_CODES", L"13001");
    child_process client(L"QUILLON.EXE", bus(), product.path());
    HWND dialog = dialog_with(client.id(), bus_caption, pref_list);
    ASSERT_NE(dialog, nullptr) << log();
    // 13001 is not shown, so it counts as removed: 30 − 2 leaves 28, and 決定 is on.
    EXPECT_EQ(codes_of(list_view_lines(GetDlgItem(dialog, chosen_list))), (std::vector<LPARAM>{1001, 27001}));
    EXPECT_EQ(item_text(dialog, counter), L"(あと28社追加可能)");
    EXPECT_TRUE(enabled(dialog, IDOK));  // its removal is a change
    press(dialog, IDOK);

    HWND confirm = dialog_with(client.id(), confirm_caption, add_list);
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(list_view_lines(GetDlgItem(confirm, add_list)).empty());
    // The confirmation lists nothing on either side even though 決定 was on.
    EXPECT_TRUE(list_view_lines(GetDlgItem(confirm, remove_list)).empty());
    press(confirm, IDOK);
    EXPECT_EQ(answer_box(client), L"路線バスの追加・削除が完了しました。");
    EXPECT_EQ(client.wait(30000), 0);

    // Nothing to take out of the database, but the bus-data manager still runs.
    EXPECT_EQ(journal_lines(), (std::vector<std::string>{"lumet_rollback", "Keldmar.EXE /UPDATE [hidden]",
                                                         "message 路線バスの追加・削除が完了しました。", "lumet_commit"}));
    // 13001 is still marked installed, because no lumet_remove was made.
    EXPECT_EQ(installed_now(), (std::set<int>{1001, 13001, 27001, hidden_installed}));
    std::string text = log();
    EXPECT_EQ(text.find("CQuillonApp::DoBus| Remove:"), std::string::npos) << text;
    EXPECT_NE(text.find("CQuillonApp::DoBus| end. [0]"), std::string::npos);
}


// Every failure after the welcome shows its message (or the answer's
// warning) and rolls the database back; nothing is committed.
TEST_F(Bus, FailuresRollBack) {
    // An empty answer means that the answer file is deleted in the loop, not that an empty reply
    // is served.
    const std::string no_answer = "", without_updaters = "result=0\r\n",
                      with_warning = ansi(L".wran=ただいまメンテナンス中です。\r\nresult=0\r\n"),
                      updater_without_file = ansi(L"result=0\r\ntitle=路線バスデータ\r\n");
    const std::string fixture_answer = read_file(answers + L"\\" + name + L".dat"),
                      warning_and_updater = ansi(L".wran=ただいまメンテナンス中です。\r\n") + fixture_answer;
    const struct {
        const char *what;
        const std::string *answer;  // null: the fixture's
        const wchar_t *missing;     // a file taken away first
        bool stall, add, remove;
        const wchar_t *message;
        std::vector<std::string> journal;
        const wchar_t *lumet_fault = nullptr;  // a variable that makes the library fail
    } rows[] = {
        {"query cancelled", nullptr, nullptr, true, false, false, L"処理を中断しました。", {"lumet_rollback"}},
        {"query failed", &no_answer, nullptr, false, false, false, L"データの受信に失敗しました。", {"lumet_rollback"}},
        {"no updaters", &without_updaters, nullptr, false, false, false, L"アップデーターが見つかりませんでした。", {"lumet_rollback"}},
        {"warning instead", &with_warning, nullptr, false, false, false, L"ただいまメンテナンス中です。", {"lumet_rollback"}},
        {"first updater without file", &updater_without_file, nullptr, false, true, false,
         L"アップデーターが見つかりませんでした。", {"lumet_rollback"}},
        {"download failed", nullptr, L"b13002.exe", false, true, false, L"ダウンロードに失敗しました。",
         {"lumet_add 多摩中央バス", "lumet_rollback"}},
        // A company's file as a forger would offer it: the size the library gives, no signature.
        {"company file unsigned", nullptr, L"b13002.exe.sig", false, true, false, L"ダウンロードに失敗しました。",
         {"lumet_add 多摩中央バス", "lumet_rollback"}},
        {"Keldmar missing", nullptr, L"Keldmar.EXE", false, false, true, L"プログラムの起動に失敗しました。",
         {"lumet_rollback", "lumet_remove 東都バス", "lumet_rollback"}},
        {"installed companies unreadable", nullptr, nullptr, false, false, false,
         L"インストール済みの路線バス会社一覧が取得できませんでした。", {"lumet_rollback"}, L"LUMET_FAIL_INSTALLED"},
        {"unreadable, warning instead", &warning_and_updater, nullptr, false, false, false, L"ただいまメンテナンス中です。",
         {"lumet_rollback"}, L"LUMET_FAIL_INSTALLED"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The journal and log are cleared per row, so each row's checks see only its own run.
        DeleteFileW(journal.c_str());
        DeleteFileW((product / L"QUILLON.LOG").c_str());
        // The stall row sends the query to /stall/4 instead of the answer path, and its start
        // dialog is then cancelled.
        ini(L"UPDURL", L"http://" + peer("PEER_HTTP") +
                           (row.stall ? L"/stall/4" : L"/answers/" + name + L"/cgi-bin/update.cgi"));
        if (row.answer && row.answer->empty()) DeleteFileW((answers + L"\\" + name + L".dat").c_str());
        else answer(row.answer ? *row.answer : fixture_answer);
        std::wstring missing;
        if (row.missing) {
            // Keldmar.EXE lives in the product folder and every other file among the published
            // ones. The file is moved aside here and moved back after the run.
            missing = std::wstring(row.missing) == L"Keldmar.EXE" ? product / row.missing : files + L"\\" + row.missing;
            MoveFileW(missing.c_str(), (missing + L".away").c_str());
        }
        // The fault variable is cleared on every row, because a previous row may have set it.
        SetEnvironmentVariableW(L"LUMET_FAIL_INSTALLED", nullptr);
        if (row.lumet_fault) SetEnvironmentVariableW(row.lumet_fault, L"1");

        child_process client(L"QUILLON.EXE", bus(), product.path());
        if (row.stall) {
            HWND start = dialog_with(client.id(), start_caption, 1009);
            ASSERT_NE(start, nullptr);
            press(start, IDCANCEL);  // as Escape does
        }
        if (row.add || row.remove) choose(client, tokyo, row.add ? std::vector<int>{0} : std::vector<int>{},
                                          row.remove ? std::vector<int>{13001} : std::vector<int>{});
        EXPECT_EQ(answer_box(client), row.message);
        client.wait(30000);
        if (!missing.empty()) MoveFileW((missing + L".away").c_str(), missing.c_str());

        std::vector<std::string> expected = row.journal;
        // The message box note lands just before the last journal entry, the final rollback.
        expected.insert(expected.end() - 1, "message " + utf8(row.message));
        EXPECT_EQ(journal_lines(), expected);
        std::string text = log();
        EXPECT_NE(text.find("CQuillonApp::DoBus| Exception: " + ansi(row.message)), std::string::npos) << text;
        EXPECT_NE(text.find("CQuillonApp::DoBus| end. [-1]"), std::string::npos);
        // Only the unsigned row may log the missing signature of b13002.exe.
        EXPECT_EQ(text.find("\\b13002.exe\", key (none): no signature file") != std::string::npos,
                  std::string(row.what) == "company file unsigned");
        // No update program ran, and the database keeps the default installed set.
        EXPECT_FALSE(file_exists(product / L"update_programs.txt"));
        EXPECT_EQ(installed_now(), (std::set<int>{1001, 13001, 27001, hidden_installed}));
    }
}

TEST_F(Bus, WelcomeCancelledDoesNothingAndItsBoxIsRemembered) {
    ini(L"BUS_WELCOME", L"1");
    {
        child_process client(L"QUILLON.EXE", bus(), product.path());
        HWND welcome = dialog_with(client.id(), bus_caption, 1017);
        ASSERT_NE(welcome, nullptr);
        press(welcome, IDCANCEL);
        client.wait(30000);
    }
    EXPECT_EQ(request(), "");
    EXPECT_FALSE(file_exists(journal));
    EXPECT_EQ(log().find("CQuillonApp::DoBus| end."), std::string::npos);

    // An answer without updaters stops the second run at a known message once the welcome has been
    // accepted.
    answer("result=0\r\n");
    child_process client(L"QUILLON.EXE", bus(), product.path());
    HWND welcome = dialog_with(client.id(), bus_caption, 1017);
    ASSERT_NE(welcome, nullptr);
    // Clicking control 1017 before OK is what makes the client write BUS_WELCOME=0 to VESTRA.INI.
    SendMessageW(GetDlgItem(welcome, 1017), BM_CLICK, 0, 0);
    press(welcome, IDOK);
    EXPECT_EQ(answer_box(client), L"アップデーターが見つかりませんでした。");
    client.wait(30000);
    wchar_t value[16];
    GetPrivateProfileStringW(L"QUILLON", L"BUS_WELCOME", L"", value, 16, (product / L"VESTRA.INI").c_str());
    EXPECT_STREQ(value, L"0");
}

TEST_F(Bus, ReinstallRunsTheFirstUpdaterOnly) {
    owner_program owner(product / L"owner.txt");
    publish(L"other.exe");
    answer(ansi(L"result=0\r\ntitle=路線バス再インストール\r\nurl=") + file_url(L"busdata.exe") + "\r\nsize=" +
           std::to_string(program_size) + ansi(L"\r\ntitle=ほか\r\nurl=") + file_url(L"other.exe") + "\r\nsize=" +
           std::to_string(program_size) + "\r\n");
    child_process client(L"QUILLON.EXE", L"/INI:.\\VESTRA.INI /LOG:.\\QUILLON.LOG /busreinst " + owner.option(),
                         product.path());
    EXPECT_EQ(client.wait(60000), 0);
    // The /busreinst run sends the fixed base number in place of the computed one, with the same
    // installed codes.
    EXPECT_NE(request().find("&bus=add-17010101-1001-13001-27001-13099\""), std::string::npos);
    std::vector<std::string> ran = split_lines(read_file(product / L"update_programs.txt"));
    // Two updaters are answered but only the first, busdata.exe, runs.
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].rfind("busdata.exe|", 0), 0u) << ran[0];
    // No dialog and no library add or remove take place. The owner is told and closed, then the
    // commit follows with no completion box.
    EXPECT_EQ(journal_lines(),
              (std::vector<std::string>{"owner message 0x0463 wParam=0 lParam=0", "owner closing", "lumet_commit"}));
    EXPECT_NE(log().find("CQuillonApp::DoBusReinstall| end. [0]"), std::string::npos);
}

}  // namespace
