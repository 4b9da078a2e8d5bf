#pragma once
// The names under which kiv reports a signal that ended a process.

#include <string>

namespace kiv::platform {

/// The descriptive name of signal `number` ("Killed" for 9, "Terminated" for 15), as the
/// system describes it; "Real-time signal N" for real-time signals and "Unknown signal N"
/// for anything else.
std::string signal_name(int number);

/// "killed by signal {number} ({name})".
std::string killed_by_signal_text(int number);

}  // namespace kiv::platform
