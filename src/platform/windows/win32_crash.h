#pragma once

// Crash dumps, in plain Win32 and standard C++ (no Qt), so the handler can be linked into a
// small test program and run under Wine.

#include <string>
#include <vector>

namespace platform::win32 {

// The exception codes of the dumps written for crashes that raise no exception of their own, so
// a dump says how the launcher died. The first two are the system's own codes for these ends;
// the C++ runtime's have none, so they get codes of ours (the customer bit set).
enum CrashCode : unsigned long {
    abortCode = 0x40000015,            // STATUS_FATAL_APP_EXIT: abort()
    invalidParameterCode = 0xC0000417, // STATUS_INVALID_CRUNTIME_PARAMETER
    terminateCode = 0xE0005A54,        // std::terminate: an uncaught exception, a noexcept broken
    pureCallCode = 0xE0005A50,         // a pure virtual function called
    // The thread that installed the handler ended while the process lived on: Wine, whose
    // exception dispatch needs more stack than an overflow leaves, ends the thread instead.
    threadEndedCode = 0xE0005A45,
};

// From now on every crash writes a minidump (thread and module lists, no memory) into `folder`
// (created when missing) as "ZenthraLauncher-<local time>-<process id>.dmp", with its faulting
// thread's frames beside it in "<name>.txt", and ends the process with the exception's code: an
// unhandled exception (a stack overflow too), abort(), std::terminate, a pure virtual call and
// an invalid parameter to a C runtime that reports those; also the end of the calling thread
// while the process lives on. Meant for the main thread, early.
void installCrashHandler(const std::wstring& folder);

// The dumps in `folder` not reported before, oldest first; each is marked reported (a
// "<name>.reported" file beside it). Only the `keep` newest dumps are kept: older ones go first.
std::vector<std::wstring> collectCrashDumps(const std::wstring& folder, size_t keep);

} // namespace platform::win32
