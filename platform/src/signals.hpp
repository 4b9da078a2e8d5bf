#pragma once
// Process-wide signal dispositions of the command line.

namespace kiv::platform {

/// Makes a write to a closed pipe fail (an error of kind kBrokenPipe) instead of ending the
/// process.
void ignore_broken_pipe_signal();

}  // namespace kiv::platform
