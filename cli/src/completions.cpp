/*
 * Builds a shell-neutral model of the command tree that every shell's script generator reads.
 * completion_nodes walks command_table and drops each command that has a hidden step in its chain.
 * For each command it keeps gathers every spelling of its path, the options in scope, its visible
 * subcommands and its own positionals. candidates_of flattens one node into the words offered
 * after it. spelling_key and quote_doubling format paths and text for the scripts, and
 * completion_script picks a generator by shell name.
 */
#include "cli/src/completions.hpp"

#include <fmt/core.h>

#include "cli/src/commands.hpp"

namespace kiv::cli {
namespace {

// Options come from args_in_scope, so a subcommand also offers its ancestors' global options.
// Positionals are skipped because they are not dash-words. -h/--help is appended to every command,
// and -V/--version only where version_flag_enabled allows it.
std::vector<CompletionOption> options_of(const CommandDef& command) {
  std::vector<CompletionOption> options;
  for (const ArgDef* arg : args_in_scope(command)) {
    if (arg->is_positional()) continue;
    options.push_back({.long_name = arg->long_name,
                       .short_name = arg->short_name,
                       .help = arg->help,
                       .takes_value = arg->takes_value(),
                       .repeats = arg->kind == ArgKind::kRepeated,
                       .is_path = arg->type == ValueType::kPath,
                       .choices = arg->choices});
  }
  options.push_back({.long_name = "help", .short_name = 'h', .help = "Print help"});
  if (version_flag_enabled(command)) {
    options.push_back({.long_name = "version", .short_name = 'V', .help = "Print version"});
  }
  return options;
}

// Every way of writing the path of `command`: each word by its name or one of its aliases.
std::vector<std::vector<std::string_view>> spellings_of(const CommandDef& command) {
  // Starts from one empty path, so the root, whose chain holds only itself, gets exactly one
  // spelling: the empty one. Each later step multiplies the count by that step's names. Example:
  // "term" with alias "t" then "new" gives {term,new} and {t,new}. Because names_of puts the name
  // first, the first spelling always uses plain names.
  std::vector<std::vector<std::string_view>> spellings{{}};
  for (const CommandDef* step : chain_of(command)) {
    // The root has no word of its own; spelling_key writes "kiv" in front of every path.
    if (step == &root_command()) continue;
    std::vector<std::vector<std::string_view>> longer;
    for (const auto& prefix : spellings) {
      for (std::string_view name : names_of(*step)) {
        auto path = prefix;
        path.push_back(name);
        longer.push_back(std::move(path));
      }
    }
    spellings = std::move(longer);
  }
  return spellings;
}

// A command is visible only when no step of its chain, itself included, is hidden, so everything
// under a hidden group is left out too.
bool visible(const CommandDef& command) {
  for (const CommandDef* step : chain_of(command)) {
    if (step->hidden) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string_view> names_of(const CommandDef& command) {
  // The name comes first and the aliases follow; spellings_of depends on this order for the
  // plain-name spelling.
  std::vector<std::string_view> names{command.name()};
  names.insert(names.end(), command.aliases.begin(), command.aliases.end());
  return names;
}

std::vector<CompletionNode> completion_nodes() {
  std::vector<CompletionNode> nodes;
  for (const CommandDef* command : command_table()) {
    if (!visible(*command)) continue;
    CompletionNode node{
        .command = command, .spellings = spellings_of(*command), .options = options_of(*command)};
    // Only subcommands that are not hidden themselves are kept. Their parent passed visible(), so
    // each of them is visible as well.
    for (const CommandDef* sub : subcommands_of(*command)) {
      if (!sub->hidden) node.subcommands.push_back(sub);
    }
    // Only the command's own positionals are kept. Unlike options, those of ancestors do not apply
    // here.
    for (const ArgDef& arg : command->args) {
      if (arg.is_positional()) node.positionals.push_back(&arg);
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Candidates come in a fixed order: options, positional choices, subcommand names, then "help". An
// option with both forms yields two candidates. A positional without choices adds nothing, since
// free text cannot be offered.
std::vector<Candidate> candidates_of(const CompletionNode& node) {
  std::vector<Candidate> out;
  for (const CompletionOption& option : node.options) {
    if (option.short_name != 0)
      out.push_back({fmt::format("-{}", option.short_name), option.help, true});
    if (!option.long_name.empty())
      out.push_back({fmt::format("--{}", option.long_name), option.help, true});
  }
  for (const ArgDef* arg : node.positionals) {
    for (std::string_view choice : arg->choices)
      out.push_back({std::string(choice), arg->help, false});
  }
  for (const CommandDef* sub : node.subcommands) {
    for (std::string_view name : names_of(*sub))
      out.push_back({std::string(name), sub->summary, false});
  }
  // "help" is offered only at commands that have visible subcommands.
  if (!node.subcommands.empty()) {
    out.push_back({"help", "Print this message or the help of the given subcommand(s)", false});
  }
  return out;
}

std::string spelling_key(const std::vector<std::string_view>& spelling,
                         std::string_view separator) {
  // Example: {"term","new"} with "__" gives "kiv__term__new", and the root's empty spelling gives
  // just "kiv".
  std::string key = "kiv";
  for (std::string_view word : spelling) {
    key += separator;
    key += word;
  }
  return key;
}

std::string quote_doubling(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Example: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string completion_script(std::string_view shell) {
  if (shell == "bash") return bash_completion();
  if (shell == "zsh") return zsh_completion();
  if (shell == "fish") return fish_completion();
  if (shell == "powershell") return powershell_completion();
  // Any name other than the four above, a misspelled one included, gets the elvish script.
  return elvish_completion();
}

}  // namespace kiv::cli
