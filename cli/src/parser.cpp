/*
 * Matches command-line words against the command tree in one left-to-right pass. Matcher keeps a
 * cursor into the words, the command reached so far, and the values found; step sends each word to
 * the handler for dashes, long options, short options or positionals, and a positional on a
 * command that has subcommands moves down the tree instead. The first refusal, or a request for
 * help or version, is kept in exit_ and stops the loop. Otherwise finish adds environment
 * fallbacks and defaults and checks required arguments. A command still left with subcommands to
 * choose ends with its help and status 2, and an unknown first word at the root becomes an
 * external command.
 */
#include "cli/src/parser.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/core.h>

#include "base/src/utf8.hpp"
#include "cli/src/commands.hpp"
#include "cli/src/help.hpp"
#include "cli/src/suggest.hpp"

namespace kiv::cli {
namespace {

/// A parse error on its way out: the message and an optional tip.
struct Refusal {
  std::string message;
  std::string tip;
};

/// One pass over the words, for one command line.
class Matcher {
 public:
  // Matching always starts at the root, and subcommand words move matches_.command down from
  // there.
  Matcher(std::span<const std::string> words, const EnvLookup& env) : words_(words), env_(env) {
    matches_.command = &root_command();
  }

  std::variant<Matches, ParseExit> run() {
    // No words at all prints the root's help on stderr with status 2, as a usage error.
    if (words_.empty()) return ParseExit{2, render_help(root_command()), false};
    while (pos_ < words_.size() && !exit_) step();
    if (exit_) return std::move(*exit_);
    // Stopping on a command that has subcommands, such as "kiv term" alone, is a usage error that
    // prints that command's help.
    if (!matches_.external && !subcommands_of(*matches_.command).empty()) {
      return ParseExit{2, render_help(*matches_.command), false};
    }
    // Fallbacks and required checks run only after every word has been taken, so values given on
    // the line always come first.
    finish();
    if (exit_) return std::move(*exit_);
    return std::move(matches_);
  }

 private:
  const CommandDef& command() const { return *matches_.command; }

  void refuse(std::string message, std::string tip = {}) {
    // Callers return right after refusing, so the first error is the one reported.
    exit_ = ParseExit{2, render_parse_error(command(), message, tip), false};
  }

  void step() {
    const std::string& word = words_[pos_];
    // After "--", no word is read as an option or subcommand, even one that starts with '-'.
    if (after_dashes_) return positional(word);
    if (word == "--") return dashes();
    if (word.starts_with("--")) return long_option(word);
    // A lone "-" is a positional, for example a value meaning stdin.
    if (word.starts_with("-") && word.size() > 1) return short_options(word);
    positional(word);
  }

  void dashes() {
    ++pos_;
    after_dashes_ = true;
    // Every word after "--" goes to the first kAfterDashes argument, so any later one gets none.
    // Indexing creates the entry even when no words follow, so has() is then true and finish gives
    // that argument no fallback.
    for (const ArgDef& arg : command().args) {
      if (arg.kind != ArgKind::kAfterDashes) continue;
      auto& values = matches_.values[std::string(arg.id)];
      for (; pos_ < words_.size(); ++pos_) {
        if (!check_value(arg, words_[pos_])) return;
        values.push_back(words_[pos_]);
      }
    }
  }

  const ArgDef* find_long(std::string_view name) const {
    for (const ArgDef* arg : args_in_scope(command())) {
      if (!arg->long_name.empty() && arg->long_name == name) return arg;
    }
    return nullptr;
  }

  const ArgDef* find_short(char letter) const {
    for (const ArgDef* arg : args_in_scope(command())) {
      if (arg->short_name == letter) return arg;
    }
    return nullptr;
  }

  void long_option(std::string_view word) {
    ++pos_;
    std::string_view name = word.substr(2);
    std::optional<std::string> inline_value;
    // The split is at the first '=': "--name=a=b" gives the name "name" and the value "a=b".
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      inline_value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    // "--help=x" is not help; it falls through and is refused unless an argument is named "help".
    if (name == "help" && !inline_value) return help();
    // --version is taken only when the command allows it and no argument of its own has that long
    // name.
    if (name == "version" && !inline_value && version_flag_enabled(command()) && !find_long(name)) {
      return version();
    }
    const ArgDef* arg = find_long(name);
    if (arg == nullptr) return refuse(fmt::format("unexpected argument '{}' found", word));
    take(*arg, std::move(inline_value));
  }

  void short_options(std::string_view word) {
    ++pos_;
    // Bundled letters are read in turn: each flag is recorded, and the first letter that takes a
    // value takes the rest of the word ("-ofile" or "-o=file" gives "file"), or the next word when
    // nothing is left.
    for (std::size_t k = 1; k < word.size() && !exit_; ++k) {
      const char letter = word[k];
      // 'h' means help anywhere in a bundle, before any argument lookup.
      if (letter == 'h') return help();
      if (letter == 'V' && version_flag_enabled(command())) return version();
      const ArgDef* arg = find_short(letter);
      if (arg == nullptr) return refuse(fmt::format("unexpected argument '-{}' found", letter));
      if (!arg->takes_value()) {
        take(*arg, std::nullopt);
        continue;
      }
      std::string_view rest = word.substr(k + 1);
      if (rest.starts_with('=')) rest.remove_prefix(1);
      return take(*arg, rest.empty() ? std::nullopt : std::optional<std::string>(rest));
    }
  }

  // Records one occurrence of `arg`; its value is inline or the next word.
  void take(const ArgDef& arg, std::optional<std::string> inline_value) {
    const std::string id(arg.id);
    const bool seen = matches_.has(id);
    // A second occurrence is refused unless the argument is kRepeated, whatever its value.
    if (seen && arg.kind != ArgKind::kRepeated) {
      return refuse(
          fmt::format("the argument '{}' cannot be used multiple times", argument_form(arg)));
    }
    // A flag's entry is created but stays empty, so has() tells that it was given while value()
    // gives nothing.
    auto& values = matches_.values[id];
    if (arg.kind == ArgKind::kFlag) {
      if (inline_value) {
        return refuse(fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                  *inline_value, arg.long_name));
      }
      return;
    }
    // A kRest argument takes every word left, including ones that begin with '-', and needs at
    // least one.
    if (arg.kind == ArgKind::kRest) {
      if (inline_value) values.push_back(*inline_value);
      for (; pos_ < words_.size(); ++pos_) values.push_back(words_[pos_]);
      if (values.empty()) return missing_value(arg);
      for (const std::string& value : values) {
        if (!check_value(arg, value)) return;
      }
      return;
    }
    if (!inline_value) {
      // The next word is taken as the value unless it starts with '-', except for "-" itself:
      // "--out -" takes "-", while "--out --x" reports a missing value.
      const bool next_is_value =
          pos_ < words_.size() && (!words_[pos_].starts_with('-') || words_[pos_] == "-");
      if (!next_is_value) return missing_value(arg);
      inline_value = words_[pos_++];
    }
    if (check_value(arg, *inline_value)) values.push_back(std::move(*inline_value));
  }

  void missing_value(const ArgDef& arg) {
    refuse(fmt::format("a value is required for '{}' but none was supplied", argument_form(arg)));
  }

  bool check_value(const ArgDef& arg, const std::string& value) {
    // Path values are exempt from the UTF-8 check, so non-UTF-8 file names can still be passed.
    if (arg.type != ValueType::kPath && !base::is_valid_utf8(value)) {
      refuse("invalid UTF-8 was detected in one or more arguments");
      return false;
    }
    if (arg.non_empty && value.empty()) {
      refuse(fmt::format("invalid value '' for '{}': it must not be empty", argument_form(arg)),
             fmt::format("give a value, or leave '--{}' out for its default", arg.long_name));
      return false;
    }
    // Uses the same rules as Matches::number later, so a value checked here always parses there.
    if (arg.type == ValueType::kUnsigned && !parse_unsigned(value)) {
      refuse(fmt::format("invalid value '{}' for '{}': not an unsigned decimal number", value,
                         argument_form(arg)));
      return false;
    }
    // The refusal lists every allowed choice, comma-separated, in the order they are defined.
    if (arg.type == ValueType::kChoice &&
        std::ranges::find(arg.choices, value) == arg.choices.end()) {
      std::string allowed;
      for (std::string_view choice : arg.choices)
        allowed += (allowed.empty() ? "" : ", ") + std::string(choice);
      refuse(fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", value,
                         argument_form(arg), allowed));
      return false;
    }
    return true;
  }

  void positional(const std::string& word) {
    // On a command that has subcommands, a bare word names a subcommand instead of filling a
    // positional.
    if (!subcommands_of(command()).empty() && !after_dashes_) return subcommand(word);
    ++pos_;
    for (const ArgDef& arg : command().args) {
      // Each positional takes one word, filled in order; a word left over once all are filled is
      // refused.
      if (arg.kind != ArgKind::kPositional || matches_.has(arg.id)) continue;
      if (check_value(arg, word)) matches_.values[std::string(arg.id)].push_back(word);
      return;
    }
    refuse(fmt::format("unexpected argument '{}' found", word));
  }

  void subcommand(const std::string& word) {
    ++pos_;
    // "help" in subcommand position is always help, whatever subcommands exist.
    if (word == "help") return help_subcommand();
    if (const CommandDef* sub = find_subcommand(command(), word)) {
      matches_.command = sub;
      return;
    }
    // Only at the root does an unknown word become an external command; below it, the word is
    // refused with a suggestion taken from the non-hidden sibling names.
    if (&command() == &root_command()) return external(word);
    std::vector<std::string_view> names;
    for (const CommandDef* sub : subcommands_of(command())) {
      if (!sub->hidden) names.push_back(sub->name());
    }
    const auto similar = suggest_command(word, names);
    refuse(fmt::format("unrecognized subcommand '{}'", word),
           similar ? fmt::format("a similar subcommand exists: '{}'", *similar) : std::string());
  }

  // `kiv help term new`: the help of the command the words name.
  void help_subcommand() {
    const CommandDef* target = &command();
    // For "kiv help term new", each word must name a subcommand of the one before, starting from
    // the command reached so far.
    for (; pos_ < words_.size(); ++pos_) {
      const CommandDef* sub = find_subcommand(*target, words_[pos_]);
      if (sub == nullptr) return refuse(fmt::format("unrecognized subcommand '{}'", words_[pos_]));
      target = sub;
    }
    // Help that was asked for exits with status 0 on stdout, unlike the usage-error help, which
    // exits with 2.
    exit_ = ParseExit{0, render_help(*target), true};
  }

  void external(const std::string& name) {
    // The external command's own name comes first, then every remaining word unparsed; all of them
    // must be valid UTF-8.
    std::vector<std::string> args{name};
    for (; pos_ < words_.size(); ++pos_) args.push_back(words_[pos_]);
    for (const std::string& arg : args) {
      if (!base::is_valid_utf8(arg))
        return refuse("invalid UTF-8 was detected in one or more arguments");
    }
    matches_.external = std::move(args);
  }

  void help() { exit_ = ParseExit{0, render_help(command()), true}; }
  void version() { exit_ = ParseExit{0, render_version(), true}; }

  // Environment fallbacks and defaults, then the required arguments.
  void finish() {
    for (const ArgDef* arg : args_in_scope(command())) {
      const std::string id(arg->id);
      // A value given on the line skips both the environment and the default.
      if (matches_.has(id)) continue;
      std::optional<std::string> fallback;
      // The environment is read before the default; an EnvLookup yields nothing for an unset or
      // empty variable, and then the default is used.
      if (!arg->env.empty()) fallback = env_(arg->env);
      if (!fallback && !arg->default_value.empty()) fallback = std::string(arg->default_value);
      if (fallback) {
        matches_.values[id].push_back(std::move(*fallback));
      } else if (arg->required) {
        return refuse(fmt::format("the following required arguments were not provided:\n  {}",
                                  argument_form(*arg)));
      }
    }
  }

  std::span<const std::string> words_;
  const EnvLookup& env_;
  std::size_t pos_ = 0;
  bool after_dashes_ = false;
  Matches matches_;
  std::optional<ParseExit> exit_;
};

}  // namespace

std::optional<std::string> Matches::value(std::string_view id) const {
  auto it = values.find(id);
  // A flag's empty entry gives nothing here, the same as an argument that was never given.
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

std::vector<std::string> Matches::all(std::string_view id) const {
  auto it = values.find(id);
  // Returns a copy of the values; an unknown id gives an empty list.
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

std::uint64_t Matches::number(std::string_view id) const {
  // An absent value reads as "0", so the result is 0, and text that does not parse also gives 0.
  return parse_unsigned(value(id).value_or("0")).value_or(0);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // A single leading '+' is allowed: "+" alone is then empty and refused. "-5", "12x" and values
  // past 2^64-1 fail in from_chars or in the end check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::variant<Matches, ParseExit> match_command_line(std::span<const std::string> words,
                                                    const EnvLookup& env) {
  // The Matcher is a temporary that lives for this one call.
  return Matcher(words, env).run();
}

}  // namespace kiv::cli
