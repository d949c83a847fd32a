// Links the launcher's crash handler and crashes on request, so a Linux test can see under Wine
// what a crash of the launcher leaves: `crash_probe FOLDER report` prints the dumps not yet
// reported (one name a line, keeping the five newest), `crash_probe FOLDER KIND` installs the
// handler and crashes the way KIND names:
//   crash              dereferences a null pointer
//   abort              calls abort(), as a failed assert would
//   terminate          lets an exception leave a noexcept function
//   invalid-parameter  closes a file descriptor that cannot be one, in ucrtbase
//   purecall           calls a pure virtual function from its class's constructor
//   stack-overflow     recurses without end

#include "platform/windows/win32_crash.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

volatile bool deeper = true;

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return deeper ? recurse(depth + 1) + frame[0] : 0;
}

[[gnu::noinline]] void fail() {
    throw std::runtime_error("thrown through noexcept");
}

void throwsThrough() noexcept {
    fail();
}

struct Shape {
    Shape() { describe(); }
    virtual ~Shape() = default;
    // Calls the pure virtual function while only the base is built: no override exists yet.
    void describe() { area(); }
    virtual double area() const = 0;
};

struct Square : Shape {
    double area() const override { return 1; }
};

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    const std::wstring folder = argv[1];
    const std::wstring what = argv[2];
    if (what == L"report") {
        for (const std::wstring& name : platform::win32::collectCrashDumps(folder, 5))
            std::wprintf(L"%ls\n", name.c_str());
        return 0;
    }
    // msvcrt, which mingw links, ignores invalid parameters: the runtime that reports them is
    // ucrtbase, loaded before the handler is installed as in a launcher the system's DLLs use it.
    const HMODULE ucrt = what == L"invalid-parameter" ? LoadLibraryW(L"ucrtbase.dll") : nullptr;
    platform::win32::installCrashHandler(folder);
    if (what == L"crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (what == L"abort") {
        std::abort();
    } else if (what == L"terminate") {
        throwsThrough();
    } else if (what == L"invalid-parameter") {
        using Close = int (*)(int);
        const auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(ucrt, "_close")));
        if (close)
            std::printf("%d\n", close(-5));
    } else if (what == L"purecall") {
        const Square square;
    } else if (what == L"stack-overflow") {
        std::printf("%d\n", recurse(0));
    }
    return 3;
}
