/*
 * Renders help, usage, version and parse-error text from the command definitions. render_help
 * builds sections of two-column rows for subcommands, positional arguments and options, with the
 * left column padded to its widest entry. Usage lists required options, then positionals, then a
 * command slot when subcommands exist. Only the root command's help adds a closing note on coming
 * commands, external programs, docs and issues.
 */
#include "cli/src/help.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "base/src/version.hpp"
#include "cli/src/commands.hpp"
#include "cli/src/settings.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {
namespace {

/// One line of a help section: the left column and its description.
struct HelpRow {
  std::string left;
  std::string right;
};

// An empty section renders nothing, title included. Example: lefts "new" and "list" give width 4,
// so the rows are "  new" plus 3 spaces plus its text, and "  list" plus 2 spaces plus its text.
std::string section(std::string_view title, const std::vector<HelpRow>& rows) {
  if (rows.empty()) return {};
  std::size_t width = 0;
  for (const HelpRow& row : rows) width = std::max(width, row.left.size());
  std::string out = fmt::format("\n{}:\n", title);
  for (const HelpRow& row : rows) {
    std::string line = "  " + row.left + std::string(width - row.left.size() + 2, ' ') + row.right;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string describe(const ArgDef& arg) {
  std::string text(arg.help);
  // Annotations are appended in a fixed order: env, default, then choices, e.g. " [possible
  // values: a, b]".
  if (!arg.env.empty()) text += fmt::format(" [env: {}]", arg.env);
  if (!arg.default_value.empty()) text += fmt::format(" [default: {}]", arg.default_value);
  if (arg.type == ValueType::kChoice) {
    std::string allowed;
    for (std::string_view choice : arg.choices)
      allowed += (allowed.empty() ? "" : ", ") + std::string(choice);
    text += fmt::format(" [possible values: {}]", allowed);
  }
  return text;
}

std::string option_left(const ArgDef& arg) {
  // Options without a short name are indented by four spaces, the width of "-x, ", so the long
  // names line up.
  std::string left = arg.short_name != 0 ? fmt::format("-{}, ", arg.short_name) : "    ";
  return left + argument_form(arg);
}

bool has_subcommands(const CommandDef& command) { return !subcommands_of(command).empty(); }

}  // namespace

std::string argument_form(const ArgDef& arg) {
  switch (arg.kind) {
    case ArgKind::kFlag: return fmt::format("--{}", arg.long_name);
    case ArgKind::kOption:
    // Single and repeated options are written the same way here; only kRest adds "...".
    case ArgKind::kRepeated: return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
    case ArgKind::kRest: return fmt::format("--{} <{}>...", arg.long_name, arg.value_name);
    case ArgKind::kPositional:
      return arg.required ? fmt::format("<{}>", arg.value_name)
                          : fmt::format("[{}]", arg.value_name);
    case ArgKind::kAfterDashes: return fmt::format("[-- <{}>...]", arg.value_name);
  }
  // Reached only for a kind value outside the listed enumerators.
  return {};
}

std::string render_usage(const CommandDef& command) {
  std::string usage = full_name(command) + " [OPTIONS]";
  for (const ArgDef& arg : command.args) {
    // Required non-positional arguments come first, then every positional in declaration order,
    // whether required or not.
    if (arg.required && !arg.is_positional()) usage += " " + argument_form(arg);
  }
  for (const ArgDef& arg : command.args) {
    if (arg.is_positional()) usage += " " + argument_form(arg);
  }
  if (has_subcommands(command)) usage += " <COMMAND>";
  return usage;
}

std::string render_help(const CommandDef& command) {
  std::string out = std::string(command.summary) + "\n\nUsage: " + render_usage(command) + "\n";

  std::vector<HelpRow> commands;
  for (const CommandDef* sub : subcommands_of(command)) {
    if (sub->hidden) continue;
    std::string right(sub->summary);
    if (!sub->aliases.empty()) {
      std::string aliases;
      for (std::string_view alias : sub->aliases)
        aliases += (aliases.empty() ? "" : ", ") + std::string(alias);
      right += fmt::format(" [aliases: {}]", aliases);
    }
    commands.push_back({std::string(sub->name()), right});
  }
  if (!commands.empty()) {
    // The help entry is added only when at least one subcommand is visible.
    commands.push_back({"help", "Print this message or the help of the given subcommand(s)"});
  }
  out += section("Commands", commands);

  std::vector<HelpRow> positionals;
  std::vector<HelpRow> options;
  for (const ArgDef* arg : args_in_scope(command)) {
    if (arg->is_positional()) {
      positionals.push_back({argument_form(*arg), describe(*arg)});
    } else {
      options.push_back({option_left(*arg), describe(*arg)});
    }
  }
  // After the command's own options come -h and, when the version flag is enabled, -V.
  options.push_back({"-h, --help", "Print help"});
  if (version_flag_enabled(command)) options.push_back({"-V, --version", "Print version"});
  out += section("Arguments", positionals);
  out += section("Options", options);
  // Compared by address, so only the root definition object gets the closing note.
  if (&command == &root_command()) {
    out += fmt::format(
        "\nComing next in this tree: `kiv verify`, `kiv confirm` (contracts) and `kiv blocks` "
        "(shelf, run).\nAny `kiv <name>` that is not built in runs `kiv-<name>` from PATH, like "
        "git does.\n\nDocs: {}   Issues: {}\n",
        kDocsUrl, kIssuesUrl);
  }
  return out;
}

std::string render_version() { return fmt::format("kiv {}\n", base::program_version()); }

std::string render_parse_error(const CommandDef& command, std::string_view message,
                               std::string_view tip) {
  // Only the "error:" label is painted; the message is printed as given.
  std::string out = fmt::format("{} {}\n", paint(kErrorStyle, "error:"), message);
  if (!tip.empty()) out += fmt::format("\n  tip: {}\n", tip);
  out += fmt::format("\nUsage: {}\n\nFor more information, try '--help'.\n", render_usage(command));
  return out;
}

}  // namespace kiv::cli
