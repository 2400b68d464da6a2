// The debugger copy of the client's log lines.
#pragma once

#include <string>

// True while something receives the debugger output: a debugger attached
// to the client, or a debug-output monitor running.
bool DebuggerReceives();
// Sends the text to the debugger output when something receives it: a
// debugger attached to the client, or a debug-output monitor running.
void SendToDebugger(const std::wstring &text);

