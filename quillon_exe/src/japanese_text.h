// Brings one line of the update answer to Shift_JIS from EUC-JP or
// ISO-2022-JP; Shift_JIS and plain ASCII stay as they are.
#pragma once

#include <string>

std::string LineToShiftJis(const std::string &line);
