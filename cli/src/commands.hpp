#pragma once
// The one table of kiv's commands, and the walks over it that every reader shares.

#include <span>
#include <string_view>
#include <vector>

#include "cli/src/command_def.hpp"

namespace kiv::cli {

/// Every command, the root first, each group before its subcommands, in help order.
std::span<const CommandDef* const> command_table();

/// The root command `kiv` with the global options.
const CommandDef& root_command();

/// The direct subcommands of `parent`, in table order (hidden ones included).
std::vector<const CommandDef*> subcommands_of(const CommandDef& parent);

/// The subcommand of `parent` called `word` by name or alias; null when there is none.
const CommandDef* find_subcommand(const CommandDef& parent, std::string_view word);

/// `command` and its ancestors, the root first.
std::vector<const CommandDef*> chain_of(const CommandDef& command);

/// The arguments accepted by `command`: its own, then the global ones of its ancestors.
std::vector<const ArgDef*> args_in_scope(const CommandDef& command);

/// Whether -V/--version is offered on `command` (off on `update` and below).
bool version_flag_enabled(const CommandDef& command);

/// "kiv term new" for {"term", "new"}.
std::string full_name(const CommandDef& command);

/// The names of the root's subcommands in definition order (no aliases, no "help").
std::vector<std::string_view> builtin_names();

}  // namespace kiv::cli
