/*
 * Decides whether the daemon starts the hub relay, and builds its configuration from the node
 * file. The relay gets a handler that holds the daemon weakly, and its status watch is registered
 * with the daemon. node_name picks the name announced to the hub by trying a series of sources in
 * turn.
 */
#include "daemon/src/relay.hpp"

#include <chrono>

#include "base/src/utf8.hpp"
#include "base/src/version.hpp"
#include "base/src/white_space.hpp"
#include "daemon/src/build_platform.hpp"
#include "daemon/src/relay_handler.hpp"
#include "daemon/src/status.hpp"
#include "platform/src/capture.hpp"
#include "platform/src/env.hpp"
#include "platform/src/env_text.hpp"
#include "platform/src/path_lookup.hpp"

namespace kiv::daemon {
namespace {

// Bounds on running `hostname`, so a program that hangs or talks too much cannot stall or flood
// start-up.
constexpr std::size_t kHostnameOutputLimit = 4096;
constexpr auto kHostnameTimeLimit = std::chrono::seconds(2);

}  // namespace

std::string node_name(const relay::NodeFile& file) {
  if (!file.name.empty()) return file.name;
  // A HOSTNAME that is set but empty skips COMPUTERNAME too.
  auto from_env = platform::get_env_utf8("HOSTNAME");
  // COMPUTERNAME is tried only when HOSTNAME gave no value.
  if (!from_env) from_env = platform::get_env_utf8("COMPUTERNAME");
  if (from_env && !from_env->empty()) return *from_env;

  // With PATH unset, the search runs over an empty list.
  const auto program = platform::find_on_path("hostname", platform::get_env("PATH").value_or(""));
  if (!program) return "node";
  auto run = platform::run_captured(
      {*program}, {.max_output = kHostnameOutputLimit, .time_limit = kHostnameTimeLimit});
  if (!run) return "node";
  // The output is decoded lossily and trimmed, which drops the trailing newline.
  return std::string(base::trim_white_space(base::to_utf8_lossy(run->output)));
}

std::optional<RelayHandle> start_relay(const std::shared_ptr<Daemon>& daemon,
                                       const ipc::HomeDir& home) {
  const std::string path = ipc::node_file_path(home);
  const auto file = relay::read_node_file(path);
  const auto state = relay::classify_node_file(file);
  // Any other node file state, including a missing file, starts no relay.
  if (state != relay::NodeFileState::kPaired && state != relay::NodeFileState::kPendingPairing) {
    return std::nullopt;
  }
  // Credentials default to the pairing code and are replaced by the node id and token once the
  // file is paired.
  relay::NodeCredentials credentials = relay::Pairing{file->pair_code};
  if (state == relay::NodeFileState::kPaired) {
    credentials = relay::Paired{file->node_id, file->node_token};
  }
  relay::RelayConfig config{.hub_url = file->hub_url,
                            .os = std::string(kBuildOs),
                            .arch = std::string(kBuildArch),
                            .version = std::string(base::program_version()),
                            .name = node_name(*file),
                            .providers = {},
                            .credentials = std::move(credentials)};
  // The origin records the hub and pairing code as read now, so that a pairing completed later is
  // saved only if the file still matches. The daemon's shared pointer is narrowed to a weak one by
  // the handler's constructor.
  auto handler = std::make_shared<DemonRelayHandler>(
      path, PairingOrigin{file->hub_url, file->pair_code}, daemon);
  RelayHandle handle = relay::spawn_relay(std::move(config), std::move(handler));
  // The status is registered only after the relay has spawned.
  set_relay_source(*daemon, handle.status());
  return handle;
}

// This does not join; the join happens when the handle is released.
void stop_relay(RelayHandle& handle) { handle.stop(); }

}  // namespace kiv::daemon
