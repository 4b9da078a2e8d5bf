// The fish completion script: one `complete` line per option and subcommand, guarded by the
// subcommands already on the line.
#include <fmt/core.h>

#include "cli/src/commands.hpp"
#include "cli/src/completions.hpp"

namespace kiv::cli {
namespace {

// Backslash-escapes backslashes and single quotes, as fish single-quoted strings need; the
// doubling used for PowerShell and elvish does not apply here.
std::string quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// All names of each command, aliases included, so that __fish_seen_subcommand_from matches any
// spelling the user typed.
std::string joined_names(const std::vector<const CommandDef*>& commands) {
  std::string out;
  for (const CommandDef* command : commands) {
    for (std::string_view name : names_of(*command))
      out += (out.empty() ? "" : " ") + std::string(name);
  }
  return out;
}

// The condition under which the line is at `node` and no deeper.
std::string condition_of(const CompletionNode& node) {
  // A chain of one step is the root, whose lines hold only while no subcommand has been typed.
  const auto chain = chain_of(*node.command);
  if (chain.size() == 1) return "__fish_use_subcommand";
  std::string condition;
  // Each step must have been seen under one of its names. Example for "term new":
  // "__fish_seen_subcommand_from term t; and __fish_seen_subcommand_from new".
  for (const CommandDef* step : chain) {
    if (step == &root_command()) continue;
    if (!condition.empty()) condition += "; and ";
    condition += "__fish_seen_subcommand_from " + joined_names({step});
  }
  // A group's lines stop once one of its subcommands is seen, so the deeper command's lines take
  // over.
  if (!node.subcommands.empty()) {
    condition += "; and not __fish_seen_subcommand_from " + joined_names(node.subcommands);
  }
  return condition;
}

}  // namespace

std::string fish_completion() {
  std::string out;
  for (const CompletionNode& node : completion_nodes()) {
    const std::string guard = fmt::format("complete -c kiv -n \"{}\"", condition_of(node));
    for (const CompletionOption& option : node.options) {
      std::string line = guard;
      if (option.short_name != 0) line += fmt::format(" -s {}", option.short_name);
      if (!option.long_name.empty()) line += fmt::format(" -l {}", option.long_name);
      line += " -d " + quote(option.help);
      // -r makes the option require a value; -F adds file-name completion for path options.
      if (option.takes_value) line += option.is_path ? " -r -F" : " -r";
      out += line + "\n";
    }
    for (const ArgDef* arg : node.positionals) {
      // A free-text positional gets no line, since there is nothing to list.
      if (arg->choices.empty()) continue;
      std::string choices;
      for (std::string_view choice : arg->choices)
        choices += (choices.empty() ? "" : " ") + std::string(choice);
      // -f turns off file completion while these fixed words are offered.
      out += fmt::format("{} -f -a \"{}\" -d {}\n", guard, choices, quote(arg->help));
    }
    for (const CommandDef* sub : node.subcommands) {
      for (std::string_view name : names_of(*sub)) {
        out += fmt::format("{} -f -a \"{}\" -d {}\n", guard, name, quote(sub->summary));
      }
    }
    if (!node.subcommands.empty()) {
      out += guard +
             " -f -a \"help\" -d 'Print this message or the help of the given subcommand(s)'\n";
    }
  }
  return out;
}

}  // namespace kiv::cli
