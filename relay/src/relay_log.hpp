#pragma once
// The relay's log lines: the one log line under kRelayModule, its "msg" naming the event.

#include <string_view>

#include <nlohmann/json.hpp>

#include "log/src/log.hpp"

namespace kiv::relay {

/// The module text the relay logs and answers errors under.
inline constexpr std::string_view kRelayModule = "harness/relay";

/// The fields of one event's line: "msg" the message, then the members of `fields` when it
/// is an object (a member named "msg" replaces the message).
nlohmann::json relay_log_fields(std::string_view message, const nlohmann::json& fields);

/// Writes one event through `sink`, under kRelayModule; an empty sink drops it.
void relay_log(const log::LogSink& sink, std::string_view level, std::string_view message,
               const nlohmann::json& fields);

}  // namespace kiv::relay
