#pragma once
// The daemon's status snapshot and the relay slot it reads the hub link from.

#include <memory>

#include "base/src/watch.hpp"
#include "daemon/src/relay.hpp"
#include "proto/src/messages.hpp"

namespace kiv::daemon {

struct Daemon;

/// The hub link as the daemon reports it: the relay's last published value, or unpaired
/// since the daemon's start when no relay runs.
proto::RelayStatus relay_status(Daemon& daemon);

/// Stores the relay's status watch in the daemon, replacing an earlier one.
void set_relay_source(Daemon& daemon, std::shared_ptr<const base::Watch<RelayLinkStatus>> source);

/// Version, protocol, process, endpoint, hub link, terminal count and supervised processes.
proto::DaemonStatusResponse daemon_status(Daemon& daemon);

}  // namespace kiv::daemon
