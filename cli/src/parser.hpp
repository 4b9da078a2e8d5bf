#pragma once
// The matcher: words of the command line against the command tree.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/src/command_def.hpp"

namespace kiv::cli {

/// What the matcher found: the command, the values by argument id, or an external command.
struct Matches {
  const CommandDef* command = nullptr;  // the root when `external` is set
  std::map<std::string, std::vector<std::string>, std::less<>> values;  // a flag: no values
  std::optional<std::vector<std::string>> external;  // unknown name, then every word after it

  bool has(std::string_view id) const { return values.find(id) != values.end(); }
  std::optional<std::string> value(std::string_view id) const;
  std::vector<std::string> all(std::string_view id) const;
  std::uint64_t number(std::string_view id) const;  // only for checked unsigned values
};

/// The matcher ends the run itself: help or version asked for, or a parse error.
struct ParseExit {
  int status = 0;          // 0 for help and version, 2 for errors
  std::string text;        // what to print, with its final newline
  bool to_stdout = false;  // help and version go to stdout, the rest to stderr
};

/// Environment fallbacks: a variable's value, none when it is unset or empty.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// Matches `words` (the arguments after the program name) against the command tree.
std::variant<Matches, ParseExit> match_command_line(std::span<const std::string> words,
                                                    const EnvLookup& env);

/// Digits 0-9 with an optional leading "+", fitting 64 bits; nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace kiv::cli
