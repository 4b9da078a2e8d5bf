#include "platform/src/exit_status.hpp"

// Windows processes end with an exit code only; no signal names come from this system.

namespace kiv::platform {

std::string ExitStatus::text() const {
  if (!signal) return "exited with code " + std::to_string(code);
  return "killed by signal " + *signal;
}

}  // namespace kiv::platform
