#include "platform/resident_memory.h"

#include <fstream>
#include <string>

namespace platform {

// "VmRSS:     12345 kB" in the kernel's status file of the process.
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmRSS:") {
            long kb = 0;
            return status >> kb ? kb : 0;
        }
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

} // namespace platform
