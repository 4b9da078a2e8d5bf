#pragma once
// The daemon's side of the hub relay: whether to start it, under which name, and its stop.

#include <memory>
#include <optional>
#include <string>

#include "ipc/src/home.hpp"
#include "relay/src/node_file.hpp"
#include "relay/src/relay.hpp"

namespace kiv::daemon {

struct Daemon;

using relay::RelayHandle;
using relay::RelayLinkStatus;

/// Starts the hub relay when the home's node file names a hub and credentials (a pairing
/// code, or a node id with its token); gives none otherwise, and the daemon then reports the
/// relay as unpaired. Registers the relay's status with the daemon. Never waits for the hub.
std::optional<RelayHandle> start_relay(const std::shared_ptr<Daemon>& daemon,
                                       const ipc::HomeDir& home);

/// Tells the relay to stop, without waiting for it (releasing the handle joins it).
void stop_relay(RelayHandle& handle);

/// The name to announce: the node file's, else HOSTNAME (or COMPUTERNAME when HOSTNAME is
/// unset or not UTF-8), else the output of the `hostname` program, else "node".
std::string node_name(const relay::NodeFile& file);

}  // namespace kiv::daemon
