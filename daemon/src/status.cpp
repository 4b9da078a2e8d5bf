/*
 * Builds the daemon's status answer from its shared state. The relay's status watch sits in
 * `daemon.relay` behind `relay_mu`: `set_relay_source` replaces it and `relay_status` reads it
 * under that same lock, so a read never meets a half-made replacement. `daemon_status` gathers
 * version and build facts, then the relay status, the terminal count and the supervised processes.
 */
#include "daemon/src/status.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/src/version.hpp"
#include "daemon/src/build_platform.hpp"
#include "daemon/src/state.hpp"
#include "platform/src/current_process.hpp"

namespace kiv::daemon {

proto::RelayStatus relay_status(Daemon& daemon) {
  std::lock_guard lock(daemon.relay_mu);
  // With no watch set, or one set to null, the link is reported unpaired since the daemon's start.
  if (!daemon.relay) {
    proto::RelayStatus unpaired;
    unpaired.state = proto::RelayState::kUnpaired;
    unpaired.since = daemon.started_at;
    return unpaired;
  }
  // The value is copied out while the lock is held, then mapped field by field onto the answer.
  RelayLinkStatus link = daemon.relay->get();
  return proto::RelayStatus{.state = link.state,
                            .hub_url = link.hub_url,
                            .node_id = link.node_id,
                            .since = link.since,
                            .last_error = link.last_error};
}

void set_relay_source(Daemon& daemon, std::shared_ptr<const base::Watch<RelayLinkStatus>> source) {
  std::lock_guard lock(daemon.relay_mu);
  daemon.relay = std::move(source);
}

proto::DaemonStatusResponse daemon_status(Daemon& daemon) {
  proto::DaemonStatusResponse status;
  status.daemon_version = std::string(base::program_version());
  status.protocol_version = proto::kProtocolVersion;
  status.pid = platform::current_pid();
  status.started_at = daemon.started_at;
  status.os = std::string(kBuildOs);
  status.arch = std::string(kBuildArch);
  status.endpoint = daemon.endpoint;
  status.relay = relay_status(daemon);
  auto terms = daemon.terms->list_terms();
  // The count saturates instead of wrapping: 5 terminals give 5, and any count past 4294967295
  // gives 4294967295.
  status.term_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(terms.size(), std::numeric_limits<std::uint32_t>::max()));
  status.processes = daemon.supervisor->list_processes();
  return status;
}

}  // namespace kiv::daemon
