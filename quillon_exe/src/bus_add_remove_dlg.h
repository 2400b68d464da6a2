// The choice of route-bus companies: prefectures, the companies of the shown
// prefecture that can be added, and the chosen companies grouped by
// prefecture, at most 30. The caller's lists are kept up to date with every
// change, so "決定" and "キャンセル" only end the dialog.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "framework/dialog.h"
#include "lumet.h"
#include "resource.h"

class CBusAddRemoveDlg : public CDialog {
public:
    explicit CBusAddRemoveDlg(HWND parent) : CDialog(IDD_BUS_ADD_REMOVE, parent) {}
    ~CBusAddRemoveDlg() override;

    const std::vector<int> *m_pInstalled = nullptr;
    std::vector<int> *m_pToAdd = nullptr;
    std::vector<int> *m_pToRemove = nullptr;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnOtherMessage(UINT message, WPARAM w, LPARAM l, INT_PTR &result) override;

private:
    HWND m_prefList = nullptr;
    HWND m_companyList = nullptr;
    HWND m_chosenList = nullptr;
    HFONT m_boldFont = nullptr;
    lumet_company m_companies[128]{};
    std::map<int, const lumet_company *> m_companyMap;
    std::wstring m_counterFormat;

    void OnLbnSelchangePrefList();
    void OnAdd();
    void OnRemove();
    void EnsureGroup(int id);
    bool InsertCompany(int group, const std::wstring &name, int code);
    void UpdateAddButton();
    void UpdateCounter();
    void RecomputeLists();
};
