#include "platform/src/current_process.hpp"

#include <unistd.h>

namespace kiv::platform {

std::int64_t current_pid() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace kiv::platform
