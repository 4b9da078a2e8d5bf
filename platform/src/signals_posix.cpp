/*
 * Makes the whole process ignore SIGPIPE.
 */
#include "platform/src/signals.hpp"

#include <csignal>

namespace kiv::platform {

void ignore_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kiv::platform
