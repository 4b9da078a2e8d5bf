#pragma once
// Help, usage and parse-error texts, rendered from the command tree.

#include <string>
#include <string_view>

#include "cli/src/command_def.hpp"

namespace kiv::cli {

/// "kiv term new [OPTIONS] [-- <ARGV>...]".
std::string render_usage(const CommandDef& command);

/// The whole help of `command`: summary, usage, subcommands, arguments, options.
std::string render_help(const CommandDef& command);

/// "kiv 0.1.0" and a newline.
std::string render_version();

/// "error: ...", an optional tip, the usage of `command` and where to learn more.
std::string render_parse_error(const CommandDef& command, std::string_view message,
                               std::string_view tip = {});

/// "--title <TITLE>", "<ID>", "[-- <ARGV>...]": how an argument is written.
std::string argument_form(const ArgDef& arg);

}  // namespace kiv::cli
