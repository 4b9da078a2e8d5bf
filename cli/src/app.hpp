#pragma once
// The whole of the kiv process: parse, colours, home, then the chosen command.

#include <span>
#include <string>

namespace kiv::cli {

/// Runs kiv with `words` (the arguments after the program name); returns the exit status.
int kiv_main(std::span<const std::string> words);

}  // namespace kiv::cli
