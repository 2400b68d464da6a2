// When the owner program is started again at the end of a run.
#pragma once

#include <string>

// Whether the run mode's outcome asks for it: an update session (mode 0)
// that did not fail, whose answer was not '1' and that was not started from
// the launch pad; a bus flow (modes 1, 2) that did not fail; never the others.
bool OwnerRestartWanted(int mode, int mode_result, wchar_t answer_result, bool launch_pad);

// Whether it happens: wanted, an owner was known, and its window has gone
// (the owner closed itself for the update).
bool OwnerRestartDue(bool wanted, const std::wstring &owner_name, bool owner_window_exists);
