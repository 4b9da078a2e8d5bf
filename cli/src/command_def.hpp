#pragma once
// The declarative command tree: each command is one CommandDef, read by the parser, the help
// renderer, the suggestions and the completion generators alike.

#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace kiv::base {
struct Error;
}  // namespace kiv::base

namespace kiv::cli {

struct Cli;
struct CliContext;
using CliError = base::Error;

/// How an argument takes its values on the command line.
enum class ArgKind {
  kFlag,        // --name, no value
  kOption,      // --name VALUE or --name=VALUE, once
  kRepeated,    // --name VALUE, any number of times, one value each
  kRest,        // --name V..., takes every word after it (at least one)
  kPositional,  // a bare word, in declaration order
  kAfterDashes  // every word after a lone "--"
};

/// What a value must look like.
enum class ValueType {
  kText,      // valid UTF-8
  kPath,      // any bytes
  kUnsigned,  // decimal digits with an optional leading "+", fits 64 bits
  kChoice     // one of `choices`, exactly
};

/// One argument of a command, as the user writes it and as the help shows it.
struct ArgDef {
  std::string_view id;          // the record field it fills
  std::string_view long_name;   // without "--"; empty for positionals
  char short_name = 0;          // 0 when there is no short form
  std::string_view value_name;  // shown as <VALUE>; empty for flags
  std::string_view help;
  ArgKind kind = ArgKind::kFlag;
  ValueType type = ValueType::kText;
  bool required = false;
  bool non_empty = false;                 // an empty value is refused (an option of its own)
  std::string_view default_value;         // filled in when absent; empty means none
  std::string_view env;                   // environment fallback; empty means none
  std::vector<std::string_view> choices;  // only for kChoice
  bool global = false;                    // accepted at every level below its command

  bool takes_value() const { return kind != ArgKind::kFlag; }
  bool is_positional() const {
    return kind == ArgKind::kPositional || kind == ArgKind::kAfterDashes;
  }
};

struct CommandDef;

/// What a command body gives back: an exit status, or the error `main` prints.
using RunResult = std::expected<int, CliError>;
/// A command body: it reads its own record out of `cli.matches` and does the command's work.
/// `self` lets commands that share a body tell themselves apart.
using RunFn = RunResult (*)(const CommandDef& self, const Cli& cli, CliContext& context);

/// One command of the tree: its place, its help line, its arguments and its body.
struct CommandDef {
  std::vector<std::string_view> path;  // {"term", "new"}; empty for the root
  std::string_view summary;
  std::vector<std::string_view> aliases;  // all visible in help
  std::vector<ArgDef> args;
  bool hidden = false;       // left out of help listings and completions
  bool version_flag = true;  // -V/--version here and below
  RunFn run = nullptr;       // null for commands that only group subcommands

  std::string_view name() const { return path.empty() ? std::string_view("kiv") : path.back(); }
};

}  // namespace kiv::cli
