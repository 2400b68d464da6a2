// The debugger copy of the client's log lines.
#pragma once

// True while something receives the debugger output: a debugger attached
// to the client, or a debug-output monitor running. Only then is a line
// worth sending.
bool DebuggerReceives();

