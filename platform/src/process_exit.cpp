/*
 * Text for an exit status: the signal's text when the process was killed by a signal, else, for
 * code 3, "exited with code 3".
 */
#include "platform/src/signal_names.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {

std::string ExitStatus::text() const {
  if (killed_by_signal()) return killed_by_signal_text(signal);
  return "exited with code " + std::to_string(code);
}

}  // namespace kiv::platform
