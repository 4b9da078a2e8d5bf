#pragma once
// The parsed command line: global flags, the home and the chosen subcommand with its record.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv::cli {

struct CommandDef;
struct Matches;

/// `kiv login`.
struct LoginArgs {
  std::optional<std::string> email;
  bool token = false;
  std::string gateway;  // --gateway, else KIV_GATEWAY, else the built-in gateway
  bool operator==(const LoginArgs&) const = default;
};
/// `kiv whoami`.
struct WhoamiArgs {
  bool operator==(const WhoamiArgs&) const = default;
};
/// `kiv dashboard`.
struct DashboardArgs {
  bool once = false;
  bool operator==(const DashboardArgs&) const = default;
};
/// `kiv logout`.
struct LogoutArgs {
  bool operator==(const LogoutArgs&) const = default;
};
/// `kiv onboard`.
struct OnboardArgs {
  bool no_input = false;
  bool operator==(const OnboardArgs&) const = default;
};

/// `kiv daemon start`.
struct StartArgs {
  bool foreground = false;
  bool operator==(const StartArgs&) const = default;
};
/// `kiv daemon stop`.
struct DaemonStop {
  bool operator==(const DaemonStop&) const = default;
};
/// `kiv daemon status`.
struct DaemonStatus {
  bool operator==(const DaemonStatus&) const = default;
};
/// `kiv daemon run`: the grant texts (unchecked here) and the agent's argv.
struct RunArgs {
  std::vector<std::string> grants;
  std::vector<std::string> spawn;
  bool operator==(const RunArgs&) const = default;
};
/// The chosen subcommand of `kiv daemon`.
using DaemonCommand = std::variant<StartArgs, DaemonStop, DaemonStatus, RunArgs>;

/// `kiv term list`.
struct TermList {
  bool operator==(const TermList&) const = default;
};
/// `kiv term new`.
struct NewArgs {
  std::optional<std::string> title;
  std::optional<std::string> cwd;
  bool detach = false;
  std::vector<std::string> argv;  // the words after "--"; empty for the login shell
  bool operator==(const NewArgs&) const = default;
};
/// `kiv term attach`.
struct AttachArgs {
  std::optional<std::string> id;  // none: the newest terminal
  std::uint64_t from = 0;
  bool operator==(const AttachArgs&) const = default;
};
/// `kiv term kill`.
struct KillArgs {
  std::string id;
  bool force = false;
  bool operator==(const KillArgs&) const = default;
};
/// The chosen subcommand of `kiv term`.
using TermCommand = std::variant<TermList, NewArgs, AttachArgs, KillArgs>;

/// `kiv node pair`.
struct PairArgs {
  std::string code;
  std::string hub;  // --hub, else KIV_HUB
  std::optional<std::string> name;
  bool operator==(const PairArgs&) const = default;
};
/// `kiv node status`.
struct NodeStatus {
  bool operator==(const NodeStatus&) const = default;
};
/// `kiv node unpair`.
struct NodeUnpair {
  bool operator==(const NodeUnpair&) const = default;
};
/// The chosen subcommand of `kiv node`.
using NodeCommand = std::variant<PairArgs, NodeStatus, NodeUnpair>;

/// `kiv scan`.
struct ScanArgs {
  std::string path = ".";
  std::uint64_t depth = 2;
  std::uint64_t top = 15;
  bool hidden = false;
  bool operator==(const ScanArgs&) const = default;
};
/// `kiv update`.
struct UpdateArgs {
  bool check = false;
  std::optional<std::string> version;
  std::string base;  // --base, else KIV_DL, else the built-in release server
  bool force = false;
  bool operator==(const UpdateArgs&) const = default;
};
/// `kiv version`.
struct VersionArgs {
  bool operator==(const VersionArgs&) const = default;
};
/// `kiv completions`.
struct CompletionsArgs {
  std::string shell;  // bash, elvish, fish, powershell or zsh
  bool operator==(const CompletionsArgs&) const = default;
};
/// A subcommand that is not built in: its name, then every word after it.
struct External {
  std::vector<std::string> args;
  bool operator==(const External&) const = default;
};

/// The chosen subcommand, in the order of the root help listing.
using CliCommand =
    std::variant<LoginArgs, WhoamiArgs, DashboardArgs, LogoutArgs, OnboardArgs, DaemonCommand,
                 TermCommand, NodeCommand, ScanArgs, UpdateArgs, VersionArgs, CompletionsArgs,
                 External>;

/// The parsed command line.
struct Cli {
  bool json = false;
  bool no_color = false;
  std::optional<std::string> home;  // --home, else KIV_HOME
  CliCommand command;
  const CommandDef* leaf = nullptr;  // the matched command; null for External
};

/// The records of the matched command, read from the parser's matches.
Cli read_cli(const Matches& matches);

}  // namespace kiv::cli
