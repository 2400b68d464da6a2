/*
 * Two predicates for the end of a run: the first judges the mode's outcome, and its answer is what
 * the second takes as wanted.
 */
#include "owner_restart.h"

bool OwnerRestartWanted(int mode, int mode_result, wchar_t answer_result, bool launch_pad) {
    switch (mode) {
    case 0: return mode_result >= 0 && answer_result != L'1' && !launch_pad;
    case 1:
    case 2: return mode_result >= 0;
    default: return false;
    }
}

bool OwnerRestartDue(bool wanted, const std::wstring &owner_name, bool owner_window_exists) {
    return wanted && !owner_name.empty() && !owner_window_exists;
}
