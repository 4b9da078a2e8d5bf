// Tells whether this machine is paired and its hub connected.
#include <optional>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"
#include "proto/src/json_form.hpp"
#include "relay/src/node_file.hpp"

namespace kiv::cli {

/// The relay's state in words, painted; a daemon without this pairing gets the dimmed sentence.
static std::string relay_word(const std::optional<proto::RelayStatus>& relay) {
  // A missing status falls to the default branch, and so do an unspecified state or any state not
  // listed.
  switch (relay ? relay->state : proto::RelayState::kUnspecified) {
    case proto::RelayState::kConnecting: return paint(kWarningStyle, "connecting");
    case proto::RelayState::kConnected: return paint(kOkStyle, "connected");
    case proto::RelayState::kBackoff: return paint(kWarningStyle, "reconnecting");
    case proto::RelayState::kRefused: return paint(kErrorStyle, "refused by the hub");
    default: return paint(kDimmed, "daemon not running or not started with this pairing");
  }
}

/// The relay status of a running daemon; none when no daemon answers or it answers otherwise.
/// A daemon that takes the connection but stays silent is reported: it is not "not running".
static std::expected<std::optional<proto::RelayStatus>, CliError> running_relay(
    const ipc::HomeDir& home) {
  auto client = connect_daemon_raw(home);
  // A daemon that accepted the connection but never answered fails the command instead of being
  // taken as absent.
  if (!client && means_silent_daemon(client.error()))
    return std::unexpected(connect_error(home, client.error()));
  // Any other connect failure means no daemon, which is reported as no relay status rather than as
  // an error.
  if (!client) return std::nullopt;
  auto answer =
      call_daemon(*client, proto::DaemonStatusRequest{.session_id = client->hello().session_id});
  if (!answer) return std::unexpected(answer.error());
  // An answer of another response type is taken as no status rather than an error.
  auto* status = std::get_if<proto::DaemonStatusResponse>(&*answer);
  if (!status) return std::nullopt;
  return status->relay;
}

static RunResult show_node_status(const CommandDef&, const Cli&, CliContext& context) {
  // Failing to read the node file is not an error, and the command reports the machine as
  // unpaired. The daemon is asked in every case, so a silent daemon fails the command even on an
  // unpaired machine.
  auto file = relay::read_node_file(ipc::node_file_path(context.home));
  auto relay = running_relay(context.home);
  if (!relay) return std::unexpected(relay.error());

  if (context.output.json()) {
    nlohmann::json relay_value;
    // The relay value stays JSON null when there is no status or when its state has no name.
    if (*relay) relay_value = proto::to_value(**relay).value_or(nullptr);
    print_json({{"configured", file.has_value()},
                {"hub", file ? nlohmann::json(file->hub_url) : nlohmann::json()},
                {"nodeId", file ? nlohmann::json(file->node_id) : nlohmann::json()},
                {"relay", std::move(relay_value)}});
    return 0;
  }
  if (!file) {
    print_warning(context.output, "this machine is not paired");
    print_next(context.output,
               "pair it with the code from Tarnwick: kiv node pair <code> --hub <url>");
    return 0;
  }
  // Strings from the node file and from the daemon have their control characters stripped before
  // printing. An empty node id shows as "pairing pending", and without a relay status the last
  // error cell is empty.
  print_table(context.output, {{"hub", strip_controls(file->hub_url)},
                               {"node", file->node_id.empty() ? paint(kDimmed, "pairing pending")
                                                              : strip_controls(file->node_id)},
                               {"relay", relay_word(*relay)},
                               {"last error", *relay ? strip_controls((*relay)->last_error) : ""}});
  return 0;
}

extern const CommandDef kNodeStatus{.path = {"node", "status"},
                                    .summary = "Is this machine paired, and is the hub connected",
                                    .run = show_node_status};

}  // namespace kiv::cli
