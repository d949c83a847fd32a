#include "platform/resident_memory.h"

#include <windows.h>

#include <psapi.h>

namespace platform {

long residentKb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    // The kernel32 form, present since Windows 7: no psapi.dll to link or load.
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return static_cast<long>(counters.WorkingSetSize / 1024);
}

} // namespace platform
