// The debugger copy of the client's log lines.
#pragma once

#include <string>

// Sends the text to the debugger output when something receives it: a
// debugger attached to the client, or a debug-output monitor running.
void SendToDebugger(const std::wstring &text);

