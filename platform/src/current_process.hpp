#pragma once
// Facts about the running process itself.

#include <cstdint>

namespace kiv::platform {

/// The operating-system id of this process.
std::int64_t current_pid();

}  // namespace kiv::platform
