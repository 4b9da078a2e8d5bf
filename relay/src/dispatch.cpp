/*
 * Routes each decoded hub frame by its first recognised member to a handler that updates the link
 * state and acts through the DispatchTarget. Paired and connected frames mark the link established
 * and report the node connected; a paired frame also stores its credentials. Ping frames get a
 * pong and may change the ping interval; request frames start a request or are answered with 400.
 * Only a close frame or a paired frame without credentials yields an outcome; every other frame
 * yields none.
 */
#include "relay/src/dispatch.hpp"

#include <algorithm>

#include "platform/src/clock.hpp"
#include "relay/src/frame_values.hpp"
#include "relay/src/status_codes.hpp"
#include "relay/src/wire.hpp"

namespace kiv::relay {
namespace {

// A frame that fails to encode is dropped without sending anything.
void send_frame(DispatchTarget& target, RelayFrame frame) {
  if (auto text = encode_relay_frame(frame)) target.send(std::move(*text));
}

std::optional<SessionOutcome> on_paired(const nlohmann::json& member, LinkState& state,
                                        DispatchTarget& target) {
  const std::string hub_id = json_string_field(member, "hubId");
  const std::string node_id = json_string_field(member, "nodeId");
  const std::string node_token = json_string_field(member, "nodeToken");
  // An empty hub id is accepted; only the node id and token are required, and failing here
  // persists nothing.
  if (node_id.empty() || node_token.empty()) {
    return SessionOutcome{SessionOutcome::Kind::kFailed,
                          "the hub sent a paired frame without credentials"};
  }
  target.store_pairing(hub_id, node_id, node_token);
  state.credentials = Paired{node_id, node_token};
  state.established = true;
  target.mark_connected(node_id);
  target.log("info", "paired with the hub", {{"hub_id", hub_id}, {"node_id", node_id}});
  return std::nullopt;
}

void on_connected(const nlohmann::json& member, LinkState& state, DispatchTarget& target) {
  const std::string node_id = json_string_field(member, "nodeId");
  state.established = true;
  target.mark_connected(node_id);
  target.log("info", "connected to the hub", {{"node_id", node_id}});
}

void on_ping(const nlohmann::json& member, LinkState& state, DispatchTarget& target) {
  // A ping without a usable "at" is answered with the local time in milliseconds.
  const std::int64_t at = json_i64(json_member(member, "at")).value_or(platform::unix_time_ms());
  const nlohmann::json* every = json_member(member, "everyMs");
  // Both spellings are accepted; the camelCase key wins when both are present.
  if (every == nullptr) every = json_member(member, "every_ms");
  // A missing, zero or negative interval keeps the current one; others are clamped to
  // [min_ping_interval_ms, kMaxPingIntervalMs].
  if (auto interval = json_i64(every); interval && *interval > 0) {
    // A hub asking for a pace outside this range would have the watchdog fire constantly or never.
    state.ping_interval_ms =
        std::min(std::max(*interval, state.min_ping_interval_ms), kMaxPingIntervalMs);
  }
  // The pong echoes the hub's timestamp so the hub can match it.
  send_frame(target, RelayFrame{RelayPong{.at = at}});
}

void on_request(const nlohmann::json& member, DispatchTarget& target) {
  auto request = relay_request_from_value(member);
  if (request) {
    target.start_request(std::move(*request));
    return;
  }
  target.log("warn", "bad request frame", {{"error", request.error()}});
  std::string id = json_string_field(member, "id");
  // Without an id the rejection cannot be matched to a request, so the bad frame is only logged.
  if (id.empty()) return;
  send_frame(target,
             RelayFrame{RelayResponse{.id = std::move(id), .status = http_status::kBadRequest}});
}

SessionOutcome on_close(const nlohmann::json& member, const LinkState& state) {
  auto code = json_i64(json_member(member, "code"));
  // The hub's own frame, not a WebSocket Close: any 16-bit code is shown as sent, and only
  // one that is missing or out of that range counts as a normal close.
  const auto shown_code = code && *code >= 0 && *code <= 65535 ? static_cast<std::uint16_t>(*code)
                                                               : close_code::kNormal;
  // The link state is only read here, to pass along whether the link had been established.
  return close_outcome(shown_code, json_string_field(member, "reason"), state.established);
}

}  // namespace

std::optional<SessionOutcome> dispatch_hub_frame(const nlohmann::json& frame, LinkState& state,
                                                 DispatchTarget& target) {
  // Arrays, strings, numbers and null are ignored without an outcome.
  if (!frame.is_object()) return std::nullopt;
  // The first of these members that is present decides; the others are ignored.
  if (const auto* paired = json_member(frame, "paired")) return on_paired(*paired, state, target);
  if (const auto* connected = json_member(frame, "connected")) {
    on_connected(*connected, state, target);
  } else if (const auto* ping = json_member(frame, "ping")) {
    on_ping(*ping, state, target);
  } else if (const auto* request = json_member(frame, "request")) {
    on_request(*request, target);
  } else if (const auto* close = json_member(frame, "close")) {
    // Besides a failed pairing, only this member ends the session.
    return on_close(*close, state);
  }
  return std::nullopt;
}

}  // namespace kiv::relay
