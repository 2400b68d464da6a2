// Modal dialogs on resource templates: data exchange between members and
// controls, OK/Cancel (Enter and Escape arrive as IDOK and IDCANCEL, the
// close box as IDCANCEL), and handlers for the dialog's own messages.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDataExchange {
public:
    CDataExchange(HWND dialog, bool save) : m_hDlg(dialog), m_bSaveAndValidate(save) {}
    HWND m_hDlg;
    bool m_bSaveAndValidate;  // true: controls to members
};

void DDX_Text(CDataExchange &dx, int id, std::wstring &value);
// A signed number; a field that holds none reads as 0.
void DDX_Text(CDataExchange &dx, int id, int &value);
void DDX_Check(CDataExchange &dx, int id, int &value);

// A field's text read as a signed decimal number (blanks around it allowed).
// `number` is false for text that is no such number; `value` saturates far
// beyond any int, so that a long row of digits is still out of every range.
struct FieldNumber {
    bool number;
    long long value;
};
FieldNumber ParseFieldNumber(const std::wstring &text);
// A signed number within [low, high] from field `id`; a blank field reads as
// 0. Anything else is refused as every bad entry is: `refusal` in a message
// box, then the focus back on the field with its text selected; false.
bool ReadNumberField(HWND dialog, int id, int low, int high, const std::wstring &refusal, int &value);

class CDialog {
public:
    CDialog(UINT template_id, HWND parent) : m_nIDTemplate(template_id), m_hWndParent(parent) {}
    virtual ~CDialog() = default;
    CDialog(const CDialog &) = delete;
    CDialog &operator=(const CDialog &) = delete;

    // Runs the dialog until EndDialog; its result, or -1 when it could not be created.
    virtual INT_PTR DoModal();
    void EndDialog(INT_PTR result);
    bool UpdateData(bool save = true);

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    HWND m_hWnd = nullptr;

protected:
    virtual BOOL OnInitDialog();  // data exchange into the controls
    virtual void DoDataExchange(CDataExchange &) {}
    virtual void OnOK();      // data exchange out, then IDOK
    virtual void OnCancel();  // IDCANCEL
    // A command other than IDOK/IDCANCEL; true when handled.
    virtual bool OnCommand(int /*id*/, int /*code*/, HWND /*control*/) { return false; }
    // WM_NOTIFY, WM_DRAWITEM and the like; true when handled, result in `result`.
    virtual bool OnOtherMessage(UINT, WPARAM, LPARAM, INT_PTR & /*result*/) { return false; }
    // Handler of a message (posted or sent) of the dialog's own.
    void OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) { handlers_[message] = std::move(handler); }

    void BringToTop();  // foreground and top of the z order

    UINT m_nIDTemplate;
    HWND m_hWndParent;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM w, LPARAM l);
    std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> handlers_;
};

// A list box with a check box before each line (owner drawn, not sorted).
// A click on the box or the space bar toggles the line; the parent then gets
// WM_COMMAND with CLBN_CHKCHANGE. Each line carries item data.
#define CLBN_CHKCHANGE 40

class CCheckListBox {
public:
    // Takes over the dialog's list box (LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
    // the dialog forwards WM_DRAWITEM through OnOwnerMessage.
    void SubclassDlgItem(int id, HWND dialog);
    HWND m_hWnd = nullptr;

    int AddString(const std::wstring &text);
    int GetCount() const;
    void SetCheck(int index, int check);
    int GetCheck(int index) const;
    void SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    std::wstring GetText(int index) const;
    // Width of the line's text in the list's font.
    int TextWidth(int index) const;
    void SetHorizontalExtent(int width);
    bool OnOwnerMessage(UINT message, WPARAM w, LPARAM l);
    // The check box's part of a line: its left `CheckWidth()` pixels.
    int CheckWidth() const;

private:
    static LRESULT CALLBACK ListProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    void Toggle(int index);
    struct line {
        int check = 0;
        DWORD_PTR data = 0;
    };
    std::vector<line> lines_;  // in list order: the list is not sorted
};

// The system's folder browser (file-system folders only, resizable, no
// title). Starts at `start` or the nearest existing folder above it; true
// and the chosen path when the user confirmed.
bool BrowseForFolder(HWND owner, const std::wstring &start, std::wstring &chosen);
// `path`, shortened a component at a time until it names an existing folder
// ("" when none of it does).
std::wstring NearestExistingFolder(const std::wstring &path, const std::function<bool(const std::wstring &)> &exists);
