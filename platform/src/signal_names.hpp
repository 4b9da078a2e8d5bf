#pragma once
// The words kiv uses for a signal that ended a process.

#include <string>
#include <string_view>

namespace kiv::platform {

/// The system's description of the signal called `name` ("Killed" for "SIGKILL",
/// "Real-time signal 2" for "SIGRTMIN+2"); "Unknown signal N" for "SIGN" that names none.
std::string signal_description(std::string_view name);

}  // namespace kiv::platform
