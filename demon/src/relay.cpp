#include "demon/src/relay.hpp"

namespace kiv::demon {

std::optional<RelayHandle> start_relay(const std::shared_ptr<Daemon>& /*daemon*/,
                                       const ipc::HomeDir& /*home*/) {
  // This build has no hub link yet: nothing is started and the status stays unpaired.
  return std::nullopt;
}

void stop_relay(const RelayHandle& handle) {
  if (handle.stop) handle.stop->set(true);
}

}  // namespace kiv::demon
