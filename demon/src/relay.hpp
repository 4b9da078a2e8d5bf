#pragma once
// The daemon's side of the hub relay: its link status, its handle, and its start and stop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/src/watch.hpp"
#include "ipc/src/home.hpp"
#include "proto/src/messages.hpp"

namespace kiv::demon {

struct Daemon;

/// The hub link's state as the relay publishes it on its status watch.
struct RelayLinkStatus {
  std::string hub_url;
  std::string node_id;
  std::string last_error;
  std::int64_t since = 0;  // Unix milliseconds when `state` began
  proto::RelayState state = proto::RelayState::kUnspecified;
  bool operator==(const RelayLinkStatus&) const = default;
};

/// A running relay: its status watch (read side) and its stop watch (send side).
struct RelayHandle {
  std::shared_ptr<const base::Watch<RelayLinkStatus>> status;
  std::shared_ptr<base::Watch<bool>> stop;
};

/// Starts the hub relay when the home's node file names a hub and credentials; gives none
/// otherwise, and the daemon then reports the relay as unpaired. Never waits for the hub.
std::optional<RelayHandle> start_relay(const std::shared_ptr<Daemon>& daemon,
                                       const ipc::HomeDir& home);

/// Tells the relay to stop, without waiting for it.
void stop_relay(const RelayHandle& handle);

}  // namespace kiv::demon
