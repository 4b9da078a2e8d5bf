#pragma once
// ProcessId: the one type for a process id on every system.

#include <cstdint>

namespace kiv::platform {

/// A process id as the system hands it out; wide enough for every system's ids.
using ProcessId = std::int64_t;

}  // namespace kiv::platform
