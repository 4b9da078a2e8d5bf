#pragma once
// External `kiv-<name>` programs, the reserved names of coming features, and suggestions.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"

namespace kiv::cli {

/// Lower-case ASCII letter or digit first, then letters, digits and "-"; at most 64 bytes.
bool is_external_name(std::string_view name);

/// Runs `kiv-<args[0]>` from PATH with the other words; its exit status passes through.
RunResult run_external(const CliContext& context, const std::vector<std::string>& args,
                       std::span<const std::string_view> builtin_names);

}  // namespace kiv::cli
