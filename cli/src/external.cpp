/*
 * Runs words that name no built-in command. A valid name is looked up as kiv-<name> on PATH and
 * run in the foreground with the remaining words, and its exit status is passed back. Without such
 * a program, a reserved name gets an "unimplemented" error with its own hint, a name close to a
 * built-in gets a suggestion, and anything else is an unknown command.
 */
#include "cli/src/external.hpp"

#include <array>

#include <fmt/core.h>

#include "cli/src/suggest.hpp"
#include "platform/src/env.hpp"
#include "platform/src/foreground.hpp"
#include "platform/src/path_lookup.hpp"

namespace kiv::cli {
namespace {

/// A name kept for a coming feature: what it will do and what to do meanwhile.
struct ReservedName {
  std::string_view name;
  std::string_view description;
  std::string_view hint;
};

constexpr std::string_view kNextReleases = "it comes with the next releases: kiv update";

// These are checked only after the PATH lookup, so an installed kiv-<name> program, kiv-blocks for
// example, takes precedence over the notice.
constexpr std::array<ReservedName, 4> kReserved = {{
    {"verify", "checks code against confirmed contracts", kNextReleases},
    {"confirm", "confirms a drafted contract (a person's act)", kNextReleases},
    {"blocks", "the shelf of proven blocks: shelf, run, verify",
     "it runs `kiv-blocks` from PATH: install the blocks commands (node 22+), or wait for the "
     "next release: kiv update"},
    {"contract", "drafts and lists contracts", kNextReleases},
}};

CliError unknown_command(std::string_view name, std::string hint) {
  return CliError(ErrorCode::kInvalidArgument, fmt::format("unknown command `{}`", name))
      .with_hint(std::move(hint));
}

}  // namespace

bool is_external_name(std::string_view name) {
  // Empty and over-64-byte names are rejected first. For example, "node-2" passes, while "Node"
  // and "-x" fail.
  if (name.empty() || name.size() > 64) return false;
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(name.front())) return false;
  for (char c : name) {
    if (!lower_or_digit(c) && c != '-') return false;
  }
  return true;
}

RunResult run_external(const CliContext&, const std::vector<std::string>& args,
                       std::span<const std::string_view> builtin_names) {
  if (args.empty()) {
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument, "no command").with_hint("see kiv --help"));
  }
  const std::string& name = args.front();
  // A name that fails the check never reaches the PATH lookup, so words with slashes or dots
  // cannot pick a program.
  if (!is_external_name(name)) return std::unexpected(unknown_command(name, "see kiv --help"));

  const std::string program = "kiv-" + name;
  const auto path = platform::find_on_path(program, platform::get_env("PATH").value_or(""));
  if (path) {
    // argv[0] is the program name, not the resolved path, followed by the words after the command
    // name.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    auto status = platform::run_foreground(*path, argv);
    if (!status) {
      return std::unexpected(
          CliError(ErrorCode::kInternal,
                   fmt::format("cannot run {}: {}", program, status.error().reason())));
    }
    // Codes 0 to 255 pass through unchanged; any other code, such as -1 or 256, becomes 1.
    return status->code >= 0 && status->code <= 255 ? static_cast<int>(status->code) : 1;
  }
  for (const ReservedName& reserved : kReserved) {
    if (reserved.name == name) {
      return std::unexpected(
          CliError(ErrorCode::kUnimplemented, fmt::format("`kiv {}` ({}) is not in this build yet",
                                                          name, reserved.description))
              .with_hint(std::string(reserved.hint)));
    }
  }
  // Suggestions are drawn only from built-in names, never from reserved names or programs on PATH.
  if (auto similar = suggest_command(name, builtin_names)) {
    return std::unexpected(
        unknown_command(name, fmt::format("did you mean `kiv {}`? (see kiv --help)", *similar)));
  }
  return std::unexpected(unknown_command(name, "see kiv --help"));
}

}  // namespace kiv::cli
