/*
 * Fills the dialog's add and remove lists from the two code vectors, which must both be set before
 * the dialog opens. Each list gets one group per prefecture, inserted at the end when that
 * prefecture first appears.
 */
#include "bus_confirm_dlg.h"

#include "bus_choice.h"
#include "bus_list_view.h"
#include "lumet.h"

namespace {

void fill(HWND list, const std::vector<int> &codes) {
    PrepareCompanyList(list, false);
    FirstAppearanceGroups groups;
    for (int code : codes) {
        lumet_company_ex record{};
        // A code the library cannot describe is left out of the list.
        if (lumet_get_info(code, &record) < 0) continue;
        bool created = false;
        const std::wstring prefecture = FieldText(record.prefecture);
        int group = groups.IdOf(prefecture, created);
        // A position of -1 appends the group after the existing ones.
        if (created) InsertCompanyGroup(list, group, prefecture, -1);
        AppendCompany(list, group, FieldText(record.name), code);
    }
}

}  // namespace

BOOL CBusConfirmDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fill(GetDlgItem(IDC_ADD_LIST), *m_pToAdd);
    fill(GetDlgItem(IDC_REMOVE_LIST), *m_pToRemove);
    return TRUE;
}
