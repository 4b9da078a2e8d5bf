// The zsh completion script: one _arguments function per command, dispatching on subcommands.
#include <fmt/core.h>

#include "cli/src/completions.hpp"

namespace kiv::cli {
namespace {

// Text safe inside a single-quoted _arguments spec or _describe entry.
std::string escape(std::string_view text) {
  // A single quote closes the quote, adds an escaped quote and reopens it. [, ], : and the shell's
  // expansion characters get a backslash, so help text cannot break a spec. Example: a:b becomes
  // a\:b.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\'': out += "'\\''"; break;
      case '\\': out += "\\\\"; break;
      case '[': out += "\\["; break;
      case ']': out += "\\]"; break;
      case ':': out += "\\:"; break;
      case '$': out += "\\$"; break;
      case '`': out += "\\`"; break;
      default: out += c;
    }
  }
  return out;
}

// Example: path {"term","new"} gives "_kiv__term__new", and the root gives "_kiv", the function
// the script runs or registers. The canonical path is used, so all spellings of a command share
// one function.
std::string function_of(const CommandDef& command) {
  std::string name = "_kiv";
  for (std::string_view word : command.path) name += "__" + std::string(word);
  return name;
}

// Choices become a parenthesised list such as "(a b)", which _arguments offers as values.
// Otherwise a path gets _files and anything else _default.
std::string value_action(const CompletionOption& option) {
  if (!option.choices.empty()) {
    std::string list;
    for (std::string_view choice : option.choices)
      list += (list.empty() ? "" : " ") + std::string(choice);
    return "(" + list + ")";
  }
  return option.is_path ? "_files" : "_default";
}

// An option with a short form gets two specs that share the exclusion list "(-o --out)", so once
// one form is given neither is offered again. A leading "*" lifts that limit for repeatable
// options. Example: path option out/o gives '(-o --out)-o+[help]:out:_files' and '(-o
// --out)--out=[help]:out:_files'.
std::string option_spec(const CompletionOption& option) {
  const std::string help = escape(option.help);
  const std::string repeat = option.repeats ? "*" : "";
  const std::string value =
      option.takes_value ? fmt::format("=[{}]:{}:{}", help, escape(std::string(option.long_name)),
                                       value_action(option))
                         : fmt::format("[{}]", help);
  // Without a short form there is a single long spec and no exclusion list.
  if (option.short_name == 0)
    return fmt::format("'{}--{}{}' \\\n", repeat, option.long_name, value);
  const std::string short_value =
      option.takes_value ? fmt::format("+[{}]:{}:{}", help, escape(std::string(option.long_name)),
                                       value_action(option))
                         : fmt::format("[{}]", help);
  return fmt::format("'{0}(-{1} --{2})-{1}{3}' \\\n'{0}(-{1} --{2})--{2}{4}' \\\n", repeat,
                     option.short_name, option.long_name, short_value, value);
}

std::string positional_spec(const ArgDef& arg) {
  const std::string help = escape(arg.help);
  std::string action = arg.type == ValueType::kPath ? "_files" : "_default";
  if (!arg.choices.empty()) {
    action = "(";
    for (std::string_view choice : arg.choices)
      action += (action.size() > 1 ? " " : "") + std::string(choice);
    action += ")";
  }
  // An after-dashes argument takes every remaining word via '*::'. Any other positional gets one
  // extra leading ':' when it is optional.
  if (arg.kind == ArgKind::kAfterDashes)
    return fmt::format("'*::{} -- {}:{}' \\\n", arg.id, help, action);
  return fmt::format("'{}:{} -- {}:{}' \\\n", arg.required ? "" : ":", arg.id, help, action);
}

std::string command_function(const CompletionNode& node) {
  std::string specs;
  for (const CompletionOption& option : node.options) specs += option_spec(option);
  for (const ArgDef* arg : node.positionals) specs += positional_spec(*arg);
  const std::string name = function_of(*node.command);
  // A leaf command only runs _arguments over its options and positionals.
  if (node.subcommands.empty()) {
    return fmt::format("{}() {{\n    _arguments -s -S -C \\\n{}&& return 0\n}}\n\n", name, specs);
  }
  std::string arms;
  std::string entries;
  // Each subcommand's names and aliases, joined by "|", form one case arm that calls its function.
  // Every name also becomes a _describe entry with the summary.
  for (const CommandDef* sub : node.subcommands) {
    std::string names;
    for (std::string_view word : names_of(*sub)) {
      names += (names.empty() ? "" : "|") + std::string(word);
      entries += fmt::format("'{}:{}' \\\n", escape(word), escape(sub->summary));
    }
    arms += fmt::format("            ({}) {} ;;\n", names, function_of(*sub));
  }
  // "help" is listed among the offered words but has no case arm, so nothing completes after it.
  entries += "'help:Print this message or the help of the given subcommand(s)' \\\n";
  // "*::: :->args" sets state args, and $line[1] is the subcommand word. words and CURRENT are
  // shifted so the subcommand's function sees that word first. The _describe label uses only the
  // command's own name, for example "kiv term".
  return fmt::format(
      "{0}() {{\n"
      "    local context curcontext=\"$curcontext\" state line\n"
      "    typeset -A opt_args\n"
      "    _arguments -s -S -C \\\n"
      "{1}"
      "\":: :{0}_commands\" \\\n"
      "\"*::: :->args\" \\\n"
      "&& return 0\n"
      "    case $state in\n"
      "    (args)\n"
      "        words=($line[1] \"${{words[@]}}\")\n"
      "        (( CURRENT += 1 ))\n"
      "        curcontext=\"${{curcontext%:*:*}}:{0}-command-$line[1]:\"\n"
      "        case $line[1] in\n"
      "{2}"
      "        esac\n"
      "        ;;\n"
      "    esac\n"
      "}}\n\n"
      "{0}_commands() {{\n"
      "    local commands; commands=(\n"
      "{3}"
      "    )\n"
      "    _describe -t commands '{4} commands' commands \"$@\"\n"
      "}}\n\n",
      name, specs, arms, entries,
      fmt::format("kiv{}",
                  node.command->path.empty() ? "" : " " + std::string(node.command->name())));
}

}  // namespace

std::string zsh_completion() {
  std::string out = "#compdef kiv\n\n";
  for (const CompletionNode& node : completion_nodes()) out += command_function(node);
  // Loaded as an autoloaded function, _kiv is on top of funcstack and runs at once; when sourced,
  // it registers itself with compdef instead.
  out +=
      "if [ \"$funcstack[1]\" = \"_kiv\" ]; then\n"
      "    _kiv \"$@\"\n"
      "else\n"
      "    compdef _kiv kiv\n"
      "fi\n";
  return out;
}

}  // namespace kiv::cli
