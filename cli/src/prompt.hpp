#pragma once
// Prompts of the command line: asked on standard error, answered on standard input.

#include <expected>
#include <string>
#include <string_view>

#include "cli/src/cli_error.hpp"

namespace kiv::cli {

/// Asks `prompt` on stderr (only when stdin is a console) and reads one line from stdin,
/// trimmed; the empty text at the end of input. `hidden` at a console reads in raw mode and
/// shows nothing; Ctrl+C then gives "invalid_argument" "cancelled". Lines past 64 KiB are cut.
std::expected<std::string, CliError> prompt_line(std::string_view prompt, bool hidden);

}  // namespace kiv::cli
