#pragma once
// DemonRelayHandler: how the hub relay reaches the daemon. It answers relayed requests
// through the daemon's routes and stores a pairing that the hub completes.

#include <memory>
#include <stop_token>
#include <string>

#include "relay/src/relay.hpp"

namespace kiv::daemon {

struct Daemon;

/// What node.json held when the relay started from a pending pairing. A completed pairing
/// is stored only while the file still holds these: a newer `node pair` or an unpair wins.
struct PairingOrigin {
  std::string hub_url;
  std::string pair_code;
};

/// The daemon's RelayHandler. It holds the daemon weakly: once the daemon state is gone,
/// every request is answered 503.
class DemonRelayHandler final : public relay::RelayHandler {
 public:
  DemonRelayHandler(std::string node_file, PairingOrigin origin, std::weak_ptr<Daemon> daemon);

  relay::RelayResponse handle(relay::RelayRequest request, std::stop_token cancel) override;
  void paired(const std::string& hub_id, const std::string& node_id,
              const std::string& node_token) override;

 private:
  const std::string node_file_;
  const PairingOrigin origin_;
  const std::weak_ptr<Daemon> daemon_;
};

}  // namespace kiv::daemon
