/*
 * Implements the dialog side of the framework: data exchange between controls and values, number
 * fields refused outside a range, a modal dialog, an owner-drawn check-list box and a folder
 * browser. DoModal passes the CDialog as the init parameter, and DialogProc stores it in DWLP_USER
 * and routes later messages to virtual handlers or the handlers_ table. CCheckListBox keeps each
 * line's check and data in lines_, indexed like the list. It subclasses the control to toggle on
 * clicks or Space, and it draws lines when the parent forwards WM_DRAWITEM to OnOwnerMessage.
 */
#include "dialog.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>

#include "application.h"

namespace {

// The buffer holds the reported length plus the terminator, then shrinks to what was copied, so a
// failed read gives an empty string.
std::wstring control_text(HWND control) {
    int n = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = GetWindowTextW(control, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return text;
}

}  // namespace

// When m_bSaveAndValidate is true the control is read into value, otherwise value is written to
// it; each DDX_ function follows this rule.
void DDX_Text(CDataExchange &dx, int id, std::wstring &value) {
    HWND control = GetDlgItem(dx.m_hDlg, id);
    if (dx.m_bSaveAndValidate)
        value = control_text(control);
    else
        SetWindowTextW(control, value.c_str());
}

void DDX_Text(CDataExchange &dx, int id, int &value) {
    if (dx.m_bSaveAndValidate) {
        BOOL read = FALSE;
        // Text that does not read as a signed integer stores 0 rather than leaving value
        // unchanged.
        int number = static_cast<int>(GetDlgItemInt(dx.m_hDlg, id, &read, TRUE));
        value = read ? number : 0;
    } else {
        SetDlgItemInt(dx.m_hDlg, id, static_cast<UINT>(value), TRUE);
    }
}

// Blanks and tabs are trimmed, one sign is accepted, then only decimal digits. "  -12 " gives
// {true, -12}. An empty or sign-only text, or any other character, gives {false, 0}.
FieldNumber ParseFieldNumber(const std::wstring &text) {
    const long long saturated = 1LL << 40;
    std::size_t i = 0, end = text.size();
    while (i < end && (text[i] == L' ' || text[i] == L'\t')) ++i;
    while (end > i && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    bool negative = false;
    if (i < end && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    if (i == end) return {false, 0};
    long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return {false, 0};
        value = value * 10 + (text[i] - L'0');
        // Once the cap of 2^40 is reached it holds, so "99999999999999" gives 1099511627776
        // without overflow. That is beyond any int, so a range check still refuses it.
        if (value > saturated) value = saturated;
    }
    return {true, negative ? -value : value};
}

// A blank field counts as 0 without checking low and high. Otherwise the number must parse and lie
// within [low, high]. On refusal the box is shown, focus moves to the field with all its text
// selected, and value is left untouched.
bool ReadNumberField(HWND dialog, int id, int low, int high, const std::wstring &refusal, int &value) {
    HWND field = GetDlgItem(dialog, id);
    const std::wstring text = control_text(field);
    if (text.find_first_not_of(L" \t") == std::wstring::npos) {
        value = 0;
        return true;
    }
    FieldNumber n = ParseFieldNumber(text);
    if (n.number && n.value >= low && n.value <= high) {
        value = static_cast<int>(n.value);
        return true;
    }
    AppMessageBox(dialog, refusal, MB_OK | MB_ICONEXCLAMATION);
    // With lParam TRUE, wParam is taken as the control's handle, not as a direction.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
    SendMessageW(field, EM_SETSEL, 0, -1);
    return false;
}

void DDX_Check(CDataExchange &dx, int id, int &value) {
    // The raw button state is stored, so a three-state box's indeterminate state comes through as
    // 2.
    if (dx.m_bSaveAndValidate)
        value = static_cast<int>(IsDlgButtonChecked(dx.m_hDlg, id));
    else
        CheckDlgButton(dx.m_hDlg, id, static_cast<UINT>(value));
}

INT_PTR CDialog::DoModal() {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nIDTemplate), m_hWndParent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(INT_PTR result) { ::EndDialog(m_hWnd, result); }

// DoDataExchange reports no failure, so this returns true and OnOK always ends the dialog.
bool CDialog::UpdateData(bool save) {
    CDataExchange dx(m_hWnd, save);
    DoDataExchange(dx);
    return true;
}

BOOL CDialog::OnInitDialog() {
    // Controls are filled from the members; returning TRUE leaves the default focus to the system.
    UpdateData(false);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::BringToTop() {
    SetForegroundWindow(m_hWnd);
    SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Messages before WM_INITDIALOG find no object and get FALSE, so they get default handling. After
// that, Enter and Escape clicks go first, then other commands to OnCommand, then the handlers_
// table, then OnOtherMessage.
INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    CDialog *self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog *>(l);
        // The pointer is stored before OnInitDialog runs, so messages sent during it already reach
        // the object.
        SetWindowLongPtrW(window, DWLP_USER, l);
        self->m_hWnd = window;
        return self->OnInitDialog();
    }
    self = reinterpret_cast<CDialog *>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    if (message == WM_COMMAND) {
        int id = LOWORD(w);
        // Enter gives IDOK, Escape and the close box IDCANCEL.
        if (id == IDOK && HIWORD(w) == BN_CLICKED) self->OnOK();
        else if (id == IDCANCEL && HIWORD(w) == BN_CLICKED) self->OnCancel();
        else return self->OnCommand(id, HIWORD(w), reinterpret_cast<HWND>(l)) ? TRUE : FALSE;
        return TRUE;
    }
    auto handler = self->handlers_.find(message);
    if (handler != self->handlers_.end()) {
        // A dialog procedure answers through DWLP_MSGRESULT; the TRUE only says the message was
        // handled.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, handler->second(w, l));
        return TRUE;
    }
    INT_PTR result = 0;
    if (self->OnOtherMessage(message, w, l, result)) {
        // These few answer with the procedure's own result (a brush, an index), not DWLP_MSGRESULT.
        if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_COMPAREITEM ||
            message == WM_VKEYTOITEM || message == WM_CHARTOITEM || message == WM_QUERYDRAGICON)
            return result;
        SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
    // This is reached only when neither handlers_ nor OnOtherMessage took WM_NCDESTROY; the object
    // then no longer refers to the destroyed window.
    if (message == WM_NCDESTROY) self->m_hWnd = nullptr;
    return FALSE;
}

// ---- check-list box ----

void CCheckListBox::SubclassDlgItem(int id, HWND dialog) {
    m_hWnd = GetDlgItem(dialog, id);
    // Subclass id 1 carries this object; ListProc dereferences it for every message until
    // WM_NCDESTROY removes the subclass.
    SetWindowSubclass(m_hWnd, ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // The list measured its lines before it was ours: set their height now.
    TEXTMETRICW tm{};
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    int box = GetSystemMetrics(SM_CYMENUCHECK);
    // Each line is the taller of the font and the check box, plus 2 pixels: a 16-pixel font with a
    // 13-pixel box gives 18.
    SendMessageW(m_hWnd, LB_SETITEMHEIGHT, 0, (tm.tmHeight > box ? tm.tmHeight : box) + 2);
}

// The check column is shared by hit-testing in ListProc and by the text offset in drawing: a
// 13-pixel box gives 17.
int CCheckListBox::CheckWidth() const { return GetSystemMetrics(SM_CXMENUCHECK) + 4; }

int CCheckListBox::AddString(const std::wstring &text) {
    int index = static_cast<int>(SendMessageW(m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (index >= 0) {
        // lines_ grows to cover the returned index, and that slot is reset to a fresh line{}.
        if (static_cast<std::size_t>(index) >= lines_.size()) lines_.resize(static_cast<std::size_t>(index) + 1);
        lines_[static_cast<std::size_t>(index)] = line{};
    }
    return index;
}

int CCheckListBox::GetCount() const { return static_cast<int>(SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)); }

void CCheckListBox::SetCheck(int index, int check) {
    // Out-of-range indices are ignored; only the changed line is repainted, with no background
    // erase.
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size()) return;
    lines_[static_cast<std::size_t>(index)].check = check;
    RECT r;
    if (SendMessageW(m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        InvalidateRect(m_hWnd, &r, FALSE);
}

int CCheckListBox::GetCheck(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < lines_.size() ? lines_[static_cast<std::size_t>(index)].check : 0;
}

void CCheckListBox::SetItemData(int index, DWORD_PTR data) {
    if (index >= 0 && static_cast<std::size_t>(index) < lines_.size()) lines_[static_cast<std::size_t>(index)].data = data;
}

DWORD_PTR CCheckListBox::GetItemData(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < lines_.size() ? lines_[static_cast<std::size_t>(index)].data : 0;
}

std::wstring CCheckListBox::GetText(int index) const {
    LRESULT n = SendMessageW(m_hWnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n == LB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    n = SendMessageW(m_hWnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(n == LB_ERR ? 0 : static_cast<std::size_t>(n));
    return text;
}

int CCheckListBox::TextWidth(int index) const {
    std::wstring text = GetText(index);
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    return size.cx;
}

void CCheckListBox::SetHorizontalExtent(int width) { SendMessageW(m_hWnd, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(width), 0); }

void CCheckListBox::Toggle(int index) {
    // The range check uses the list's count, and SetCheck still ignores an index that lines_ does
    // not cover. The parent then gets CLBN_CHKCHANGE as an ordinary WM_COMMAND from this control.
    if (index < 0 || index >= GetCount()) return;
    SetCheck(index, GetCheck(index) ? 0 : 1);
    SendMessageW(GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hWnd), CLBN_CHKCHANGE),
                 reinterpret_cast<LPARAM>(m_hWnd));
}

bool CCheckListBox::OnOwnerMessage(UINT message, WPARAM, LPARAM l) {
    if (message == WM_DRAWITEM) {
        auto *d = reinterpret_cast<DRAWITEMSTRUCT *>(l);
        if (d->hwndItem != m_hWnd) return false;
        // No item (an empty list taking focus) is reported as handled with nothing drawn.
        if (d->itemID == static_cast<UINT>(-1)) return true;
        int index = static_cast<int>(d->itemID);
        bool selected = (d->itemState & ODS_SELECTED) != 0;
        HBRUSH back = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        RECT all = d->rcItem;
        // The whole row is cleared to the window colour first; only the text part from CheckWidth
        // on gets the selection colour.
        FillRect(d->hDC, &all, GetSysColorBrush(COLOR_WINDOW));
        int box = GetSystemMetrics(SM_CXMENUCHECK);
        int top = all.top + (all.bottom - all.top - box) / 2;
        RECT check{all.left + 2, top, all.left + 2 + box, top + box};
        DrawFrameControl(d->hDC, &check, DFC_BUTTON, DFCS_BUTTONCHECK | (GetCheck(index) ? DFCS_CHECKED : 0));
        RECT text = all;
        text.left += CheckWidth();
        FillRect(d->hDC, &text, back);
        std::wstring line = GetText(index);
        SetBkMode(d->hDC, TRANSPARENT);
        SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT inner = text;
        inner.left += 2;
        DrawTextW(d->hDC, line.c_str(), static_cast<int>(line.size()), &inner, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // The focus rectangle surrounds only the text part, not the check box.
        if (d->itemState & ODS_FOCUS) DrawFocusRect(d->hDC, &text);
        return true;
    }
    return false;
}

// A left click in the check column first lets the list select the line, then toggles it. Space
// toggles the caret line and is not passed on.
LRESULT CALLBACK CCheckListBox::ListProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
    auto *self = reinterpret_cast<CCheckListBox *>(data);
    if (message == WM_LBUTTONDOWN) {
        int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
        LRESULT hit = SendMessageW(window, LB_ITEMFROMPOINT, 0, MAKELPARAM(x, y));
        // The low word is the nearest index; a nonzero high word means the point lies outside
        // every line.
        int index = LOWORD(hit);
        // The horizontal scroll moves the box with the text.
        int offset = GetScrollPos(window, SB_HORZ);
        // The column is measured in content coordinates: scrolled 30 pixels, a click at x=5 sits
        // at 35, past a 17-pixel column.
        if (!HIWORD(hit) && x + offset < self->CheckWidth()) {
            LRESULT r = DefSubclassProc(window, message, w, l);
            self->Toggle(index);
            return r;
        }
    } else if (message == WM_CHAR && w == L' ') {
        self->Toggle(static_cast<int>(SendMessageW(window, LB_GETCARETINDEX, 0, 0)));
        return 0;
    } else if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message, so the subclass is detached here before the
        // window is freed.
        RemoveWindowSubclass(window, ListProc, 1);
    }
    return DefSubclassProc(window, message, w, l);
}

// ---- folder browser ----

std::wstring NearestExistingFolder(const std::wstring &path, const std::function<bool(const std::wstring &)> &exists) {
    // Walks up one component at a time until exists accepts a path. "C:\a\b\" tries "C:\a\b",
    // "C:\a", then "C:\". A missing path with no separator, or a root that cannot get shorter,
    // gives "".
    std::wstring p = path;
    while (!p.empty() && p.back() == L'\\' && p.size() > 3) p.pop_back();
    while (!p.empty()) {
        if (exists(p)) return p;
        std::size_t cut = p.find_last_of(L"\\/");
        if (cut == std::wstring::npos) return {};
        // "C:\a" goes to "C:\", a root keeps its backslash.
        std::wstring shorter = p.substr(0, cut);
        if (shorter.size() == 2 && shorter[1] == L':') shorter += L'\\';
        if (shorter == p) return {};
        p = shorter;
    }
    return {};
}

namespace {

struct browse_state {
    std::wstring start;
};

// On open the start folder is selected. On each selection change OK is enabled only when the item
// has a file-system path.
int CALLBACK browse_callback(HWND window, UINT message, LPARAM l, LPARAM data) {
    auto *state = reinterpret_cast<browse_state *>(data);
    if (message == BFFM_INITIALIZED && !state->start.empty())
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(state->start.c_str()));
    if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH];
        BOOL has_path = SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(l), path);
        SendMessageW(window, BFFM_ENABLEOK, 0, has_path);
    }
    return 0;
}

}  // namespace

bool BrowseForFolder(HWND owner, const std::wstring &start, std::wstring &chosen) {
    // COM is released only when this call succeeded, including S_FALSE on a thread that already
    // had it. A thread in another apartment mode gets a failure and is left as it was.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // When no part of start exists, start is empty and the browser opens without a selection.
    browse_state state{NearestExistingFolder(start, [](const std::wstring &p) { return PathIsDirectoryW(p.c_str()) != FALSE; })};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = browse_callback;
    // state lives on this frame; the callback uses it only while SHBrowseForFolderW runs.
    info.lParam = reinterpret_cast<LPARAM>(&state);
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    bool ok = false;
    if (list) {
        wchar_t path[MAX_PATH];
        // An item without a file-system path leaves chosen unchanged and gives false.
        if (SHGetPathFromIDListW(list, path)) {
            chosen = path;
            ok = true;
        }
        CoTaskMemFree(list);  // the shell's allocator
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}
