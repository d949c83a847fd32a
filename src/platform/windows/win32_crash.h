#pragma once

// Crash dumps, in plain Win32 and standard C++ (no Qt), so the handler can be linked into a
// small test program and run under Wine.

#include <string>
#include <vector>

namespace platform::win32 {

// From now on an unhandled exception writes a minidump (thread and module lists, no memory) into
// `folder` (created when missing) as "ZenthraLauncher-<local time>-<process id>.dmp" and ends
// the process with the exception's code.
void installCrashHandler(const std::wstring& folder);

// The dumps in `folder` not reported before, oldest first; each is marked reported (a
// "<name>.reported" file beside it). Only the `keep` newest dumps are kept: older ones go first.
std::vector<std::wstring> collectCrashDumps(const std::wstring& folder, size_t keep);

} // namespace platform::win32
