// Stand-in Powershell.exe: answers the three machine queries the launcher asks with what
// Windows PowerShell 5.1 printed for them on a real machine, and notes each query in
// %TEMP%\powershell-queries.log so a test can see that it was asked.

#include "demo_support.h"

#include <cstdio>

namespace {

// The Capacity figure is larger than 32 bits can hold, so a reader of this text needs a 64-bit
// integer for it.
const char* const memory =
    "\r\n\r\n__GENUS              : 2\r\n__CLASS              : Win32_PhysicalMemory\r\n"
    "BankLabel            : P0 CHANNEL A\r\nCapacity             : 17179869184\r\n"
    "DeviceLocator        : DIMM 0\r\nFormFactor           : 12\r\n"
    "Manufacturer         : Samsung\r\nMemoryType           : 0\r\n"
    "Speed                : 3200\r\n\r\n\r\n";
// The Name value ends in padding spaces, which stay in the result unless the reader trims them.
const char* const processor =
    "\r\n\r\nCaption           : AMD64 Family 25 Model 80 Stepping 0\r\nDeviceID          : CPU0\r\n"
    "Manufacturer      : AuthenticAMD\r\nMaxClockSpeed     : 3201\r\n"
    "Name              : AMD Ryzen 7 5800H with Radeon Graphics         \r\n"
    "SocketDesignation : FP6\r\n\r\n\r\n\r\n";
// AdapterRAM is just below 2^32: it fits an unsigned 32-bit integer but overflows a signed one.
const char* const video = "\r\n\r\n__GENUS                      : 2\r\n__CLASS                      : "
                          "Win32_VideoController\r\nAdapterRAM                   : 4293918720\r\n"
                          "Caption                      : NVIDIA GeForce RTX 3060 Laptop GPU\r\n"
                          "Name                         : NVIDIA GeForce RTX 3060 Laptop GPU\r\n"
                          "VideoProcessor               : NVIDIA GeForce RTX 3060 Laptop GPU\r\n\r\n\r\n";

bool endsWith(const std::wstring& text, const wchar_t* tail) {
    const std::wstring end(tail);
    // The size check comes first so that the start offset cannot wrap below zero. For
    // "Get-WmiObject Win32_Processor" (29 characters) and a 15-character tail, the comparison
    // starts at offset 14 and ignores case.
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - end.size(), static_cast<int>(end.size()),
                                end.c_str(), static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring query;
    // Joining with single spaces makes the query end the same whether it came as one argument or
    // several.
    for (int i = 1; i < argc; ++i)
        query += (i > 1 ? L" " : L"") + std::wstring(argv[i]);
    const std::wstring temp = demo::environment(L"TEMP");
    // Logged before the query is matched, so one that gets no answer is recorded too.
    if (!temp.empty())
        demo::appendLine(temp + L"\\powershell-queries.log", query);
    const char* answer = nullptr;
    if (endsWith(query, L"Win32_PhysicalMemory"))
        answer = memory;
    else if (endsWith(query, L"Win32_Processor"))
        answer = processor;
    else if (endsWith(query, L"Win32_VideoController"))
        answer = video;
    // An unmatched query, including an empty one, leaves stdout empty and exits with 1.
    if (!answer) {
        std::fputs("Get-WmiObject : Invalid class\r\n", stderr);
        return 1;
    }
    std::fputs(answer, stdout);
    return 0;
}
