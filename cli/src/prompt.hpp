#pragma once
// The console's prompts as the command line reports their failures.

#include <expected>
#include <string>
#include <string_view>

#include "cli/src/cli_error.hpp"

namespace kiv::cli {

/// console::prompt_line; a cancelled prompt is "invalid_argument" "cancelled", a console that
/// fails is "internal".
std::expected<std::string, CliError> prompt_line(std::string_view prompt, bool hidden);

}  // namespace kiv::cli
