#pragma once

namespace platform {

// The memory this process holds in RAM right now (its resident set; the working set on
// Windows), in KiB; 0 where the system does not tell. Plain C++ over the system's own call, so
// that the start-up benchmark's minimal window measures itself with exactly the same probe.
long residentKb();

} // namespace platform
