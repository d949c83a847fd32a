#pragma once

#include <cstddef>

namespace platform {

// The memory this process holds in RAM right now (its resident set; the working set on
// Windows), in KiB; 0 where the system does not tell. Plain C++ over the system's own call, so
// that the start-up benchmark's minimal window measures itself with exactly the same probe.
long residentKb();

// Lets the system take back the pages of read-only data mapped from the executable (pictures
// compiled in) that lie wholly inside [data, data + size): they no longer count as this process's
// memory, and are read back from the file should they be used again. Pages shared with data
// around the range are kept.
void releaseResidentPages(const void* data, std::size_t size);

} // namespace platform
