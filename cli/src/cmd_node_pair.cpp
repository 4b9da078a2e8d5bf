// Pairs this machine with the account's hub by a one-time code.
#include "cli/src/cmd_node_pair.hpp"

#include <fmt/core.h>

#include "base/src/white_space.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_start.hpp"
#include "cli/src/hub_address.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "relay/src/node_file.hpp"

namespace kiv::cli {

// The hub takes pair codes and node names in request headers of at most these sizes.
constexpr std::size_t kMaxPairCodeBytes = 64;
// This 255-byte limit is the one the error text for the node name states.
constexpr std::size_t kMaxNodeNameBytes = 255;

// Control characters here are bytes below 0x20, including tab, CR and LF, and DEL at 0x7f. Bytes
// 0x80 and up pass, so a UTF-8 name with non-ASCII letters is accepted. Example: "ab\r\nX" fails
// at the '\r'.
static bool has_control_character(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

/// The trimmed code and the name, or why they cannot be stored; the hub address is checked first.
static std::expected<std::string, CliError> checked_code(const PairArgs& args) {
  // The hub is checked first, so when both the hub and the code are bad, only the hub error is
  // reported.
  if (!is_hub_url(args.hub)) {
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument, fmt::format("{} is not a hub address", args.hub))
            .with_hint("it looks like wss://<host>/hub/<account>/connect"));
  }
  // Trimming comes before the size check. "  ABC123  " is stored as "ABC123", and a code made only
  // of white space counts as empty. The limit counts bytes, not characters.
  std::string code(base::trim_white_space(args.code));
  if (code.empty() || code.size() > kMaxPairCodeBytes)
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument, "the pair code is empty or too long"));
  // Both go into the hub's request headers, where a control character could end a line.
  if (has_control_character(code))
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument, "the pair code holds control characters"));
  // The name is optional and is checked untrimmed. An absent name skips the check; an empty name
  // passes it and is written as an empty string.
  if (args.name && (has_control_character(*args.name) || args.name->size() > kMaxNodeNameBytes)) {
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument,
                 "the node name holds control characters or is longer than 255 bytes"));
  }
  return code;
}

// All input is checked before anything touches disk, so a bad code or hub leaves the home and node
// file as they were. The daemon is started only after the node file is written.
static RunResult pair_node(const CommandDef&, const Cli& cli, CliContext& context) {
  const PairArgs args = PairArgs::read(cli.matches);
  auto code = checked_code(args);
  if (!code) return std::unexpected(code.error());
  if (auto made = ipc::ensure_home_dirs(context.home); !made)
    return std::unexpected(CliError::from_io_error(made.error()));
  // Only the hub, the code and the name are set; no node id is given here.
  relay::NodeFile fresh{.hub_url = args.hub, .pair_code = *code, .name = args.name.value_or("")};
  if (auto written = relay::write_node_file(fresh, ipc::node_file_path(context.home)); !written)
    return std::unexpected(CliError::from_io_error(written.error()));

  // A running daemon reads the pairing only at its next start; one started now pairs at once.
  auto daemon = start_daemon(context);
  if (!daemon) return std::unexpected(daemon.error());
  // started is false when a daemon was already running; that daemon has not read the new node
  // file.
  const bool restart_needed = !daemon->started;

  if (context.output.json()) {
    // paired is always "pending" here, because the pairing itself is left to the daemon.
    print_json({{"daemonRestartNeeded", restart_needed}, {"hub", args.hub}, {"paired", "pending"}});
    return 0;
  }
  print_ok(context.output, "pair code saved for this machine");
  if (restart_needed) {
    print_warning(context.output,
                  "the daemon reads the pairing at start; restarting it ends its terminals");
    print_next(context.output, "when it suits you: kiv daemon stop && kiv daemon start");
  } else {
    print_ok(context.output, "daemon started: it pairs with the hub now");
    print_next(context.output, "check it: kiv node status");
  }
  return 0;
}

// A missing code becomes an empty string, which checked_code refuses as empty. A missing name
// stays absent rather than empty.
PairArgs PairArgs::read(const Matches& m) {
  return {.code = m.value("code").value_or(""),
          .hub = m.value("hub").value_or(""),
          .name = m.value("name")};
}

extern const CommandDef kNodePair{
    .path = {"node", "pair"},
    .summary = "Pair this machine with your account by the one-time code from the app",
    .args =
        {
            {.id = "code",
             .value_name = "CODE",
             .help = "One-time pair code shown in Tarnwick",
             .kind = ArgKind::kPositional,
             .required = true},
            {.id = "hub",
             .long_name = "hub",
             .value_name = "HUB",
             .help = "Hub of your account: wss://<host>/hub/<account>/connect",
             .kind = ArgKind::kOption,
             .required = true,
             .env = "KIV_HUB"},
            {.id = "name",
             .long_name = "name",
             .value_name = "NAME",
             .help = "Name in your device list (default: the hostname)",
             .kind = ArgKind::kOption},
        },
    .run = pair_node};

}  // namespace kiv::cli
