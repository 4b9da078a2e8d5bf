#include "platform/src/signals.hpp"

namespace kiv::platform {

// Windows has no SIGPIPE: a write to a closed pipe already fails (ERROR_NO_DATA, kBrokenPipe).
void ignore_broken_pipe_signal() {}

}  // namespace kiv::platform
