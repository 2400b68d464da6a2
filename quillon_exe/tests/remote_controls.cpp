/*
 * Lets tests read and drive list boxes and list views owned by another process, and check a
 * window's pixels on screen. List boxes are handled with plain messages and local buffers.
 * List-view records are built in a remote_block, memory committed inside the window's own process:
 * the record is written there, the message is sent with the remote address, and the record and
 * text are read back. The block is freed when it goes out of scope, so each call cleans up after
 * itself.
 */
#include "remote_controls.h"

#include <commctrl.h>

#include <algorithm>

namespace testing_support {

namespace {

// Memory in the process that owns a window, freed with the object.
class remote_block {
public:
    // The block opens the process that owns the window with VM rights and commits a read-write
    // region in it. If either step fails, ok() is false and the destructor releases only what was
    // obtained.
    remote_block(HWND window, std::size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~remote_block() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    // The block is not copyable, so its region is freed and its handle closed exactly once.
    remote_block(const remote_block &) = delete;
    remote_block &operator=(const remote_block &) = delete;

    bool ok() const { return address_ != nullptr; }
    char *at(std::size_t offset) const { return static_cast<char *>(address_) + offset; }
    // Failures of write and read are not reported; a caller sees whatever its local buffer already
    // held.
    void write(std::size_t offset, const void *data, std::size_t n) const {
        WriteProcessMemory(process_, at(offset), data, n, nullptr);
    }
    void read(std::size_t offset, void *data, std::size_t n) const {
        ReadProcessMemory(process_, at(offset), data, n, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    void *address_ = nullptr;
    std::size_t size_;
};

// Characters of item text, used both for local buffers and for the text area of the remote block.
const std::size_t text_room = 512;

}  // namespace

std::vector<control_line> list_box_lines(HWND list) {
    std::vector<control_line> lines;
    int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        control_line line;
        wchar_t text[text_room] = L"";
        // Text is fetched only when its length is below text_room, so a longer line reads as empty
        // instead of overrunning the buffer.
        if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(text_room))
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        line.text = text;
        line.data = static_cast<LPARAM>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        // LB_GETSEL returns a positive value for a selected line and -1 on error, hence the test
        // for > 0.
        line.selected = SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
        lines.push_back(line);
    }
    return lines;
}

void select_list_box_lines(HWND dialog, int id, const std::vector<int> &lines) {
    HWND list = GetDlgItem(dialog, id);
    // A multiple-selection list is cleared with index -1 and then each wanted line is set. A
    // single-selection list takes the first line, or -1 for none when the vector is empty.
    if (GetWindowLongW(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) {
        SendMessageW(list, LB_SETSEL, FALSE, -1);
        for (int line : lines) SendMessageW(list, LB_SETSEL, TRUE, line);
    } else {
        SendMessageW(list, LB_SETCURSEL, lines.empty() ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(lines.front()), 0);
    }
    // LBN_SELCHANGE is sent by hand, because selection set through messages brings the dialog no
    // notification.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

std::vector<control_line> list_view_lines(HWND list) {
    std::vector<control_line> lines;
    remote_block block(list, sizeof(LVITEMW) + text_room * sizeof(wchar_t));
    if (!block.ok()) return lines;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = i;
        item.stateMask = LVIS_SELECTED;
        // pszText points into the remote block just after the record, so the list view writes the
        // text where it can be read back.
        item.pszText = reinterpret_cast<wchar_t *>(block.at(sizeof(LVITEMW)));
        item.cchTextMax = static_cast<int>(text_room);
        block.write(0, &item, sizeof item);
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(block.at(0)));
        // The record is read back for its lParam and state; the text is then forced to end within
        // text_room.
        block.read(0, &item, sizeof item);
        wchar_t text[text_room] = L"";
        block.read(sizeof(LVITEMW), text, sizeof text);
        text[text_room - 1] = L'\0';
        lines.push_back({text, item.lParam, (item.state & LVIS_SELECTED) != 0});
    }
    return lines;
}

void select_list_view_items(HWND list, const std::vector<int> &items) {
    remote_block block(list, sizeof(LVITEMW));
    if (!block.ok()) return;
    auto set = [&](int index, UINT state) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = state;
        block.write(0, &item, sizeof item);
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(block.at(0)));
    };
    set(-1, 0);
    for (int index : items) set(index, LVIS_SELECTED);
}

bool shows_red(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    HDC screen = GetDC(nullptr);
    bool red = false;
    // Every pixel of the window's screen rectangle is checked until the first red one (red above
    // 200, green and blue below 80). Pixels GetPixel cannot read return CLR_INVALID and are
    // skipped.
    for (int y = r.top; y < r.bottom && !red; ++y)
        for (int x = r.left; x < r.right && !red; ++x) {
            COLORREF c = GetPixel(screen, x, y);
            red = c != CLR_INVALID && GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80;
        }
    ReleaseDC(nullptr, screen);
    return red;
}

}  // namespace testing_support
