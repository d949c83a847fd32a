#include "platform/resident_memory.h"

#include <windows.h>

#include <cstdint>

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

void releaseResidentPages(const void* data, std::size_t size) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const auto page = static_cast<std::uintptr_t>(system.dwPageSize);
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    // Unlocking pages that are not locked takes them out of the working set.
    if (end > begin)
        VirtualUnlock(reinterpret_cast<void*>(begin), end - begin);
}

} // namespace platform
