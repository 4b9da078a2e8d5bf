#pragma once
// Shell completion scripts, generated from the command tree.

#include <string>
#include <string_view>
#include <vector>

#include "cli/src/command_def.hpp"

namespace kiv::cli {

/// One option as a completion script offers it.
struct CompletionOption {
  std::string_view long_name;  // empty for the short-only ones (none today)
  char short_name = 0;
  std::string_view help;
  bool takes_value = false;
  bool repeats = false;                   // may be given more than once
  bool is_path = false;                   // complete file names as its value
  std::vector<std::string_view> choices;  // values to offer; empty for free text
};

/// One visible command with what may follow it.
struct CompletionNode {
  const CommandDef* command = nullptr;
  std::vector<std::vector<std::string_view>> spellings;  // every path by names and aliases
  std::vector<CompletionOption> options;                 // -h/--help and -V/--version included
  std::vector<const CommandDef*> subcommands;            // visible ones
  std::vector<const ArgDef*> positionals;
};

/// A word a script offers at a command, with its help line.
struct Candidate {
  std::string text;
  std::string_view help;
  bool is_option = false;
};

/// What may follow a command: its options (short and long forms), the choices of its
/// positionals, its subcommands by every name, and "help" where it has subcommands.
std::vector<Candidate> candidates_of(const CompletionNode& node);

/// "kiv;term;new" for {"term", "new"} with ";".
std::string spelling_key(const std::vector<std::string_view>& spelling, std::string_view separator);

/// `text` in single quotes, a quote inside written twice (PowerShell and elvish).
std::string quote_doubling(std::string_view text);

/// Every visible command, the root first, in table order.
std::vector<CompletionNode> completion_nodes();

/// Every name a command answers to: its name, then its aliases.
std::vector<std::string_view> names_of(const CommandDef& command);

/// The script for `shell`: "bash", "elvish", "fish", "powershell" or "zsh".
std::string completion_script(std::string_view shell);

std::string bash_completion();
std::string zsh_completion();
std::string fish_completion();
std::string powershell_completion();
std::string elvish_completion();

}  // namespace kiv::cli
