/*
 * Bridges the relay to the daemon. Relayed requests go to the daemon's routes while the daemon
 * still exists and get a 503 once it is gone. A completed pairing is written back to the node file
 * through an update that refuses to save if the file changed since start, and each outcome is
 * logged.
 */
#include "daemon/src/relay_handler.hpp"

#include "daemon/src/log_line.hpp"
#include "daemon/src/relay_routes.hpp"
#include "relay/src/node_file.hpp"

namespace kiv::daemon {

DemonRelayHandler::DemonRelayHandler(std::string node_file, PairingOrigin origin,
                                     std::weak_ptr<Daemon> daemon)
    : node_file_(std::move(node_file)), origin_(std::move(origin)), daemon_(std::move(daemon)) {}

relay::RelayResponse DemonRelayHandler::handle(relay::RelayRequest request, std::stop_token) {
  // The strong reference lives only while the answer is built.
  if (auto daemon = daemon_.lock()) return route_relayed_request(*daemon, request);
  return unavailable_response(request);
}

void DemonRelayHandler::paired(const std::string& hub_id, const std::string& node_id,
                               const std::string& node_token) {
  bool changed_meanwhile = false;
  auto saved = relay::update_node_file(
      node_file_,
      [&](const std::optional<relay::NodeFile>& current) -> std::optional<relay::NodeFile> {
        // A removed file, or one with another hub or pairing code, is left as it is: the newer
        // file wins.
        if (!current || current->hub_url != origin_.hub_url ||
            current->pair_code != origin_.pair_code) {
          changed_meanwhile = true;
          return std::nullopt;
        }
        relay::NodeFile next = *current;
        next.hub_id = hub_id;
        next.node_id = node_id;
        next.node_token = node_token;
        // The pairing code is cleared, so the file then holds only the node's credentials.
        next.pair_code.clear();
        return next;
      });
  // Success needs both a completed update and a written file.
  if (saved && *saved) {
    log_event("info", {{"event", "paired"}, {"hub", hub_id}, {"node", node_id}});
  } else if (changed_meanwhile) {
    log_event("error",
              {{"event", "paired_not_saved"},
               {"error", "node.json changed since the daemon started; the newer file wins"}});
  } else {
    // This branch logs the update's own failure text.
    log_event("error", {{"event", "paired_not_saved"}, {"error", saved.error().text()}});
  }
}

}  // namespace kiv::daemon
