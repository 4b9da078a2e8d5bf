#pragma once
// The relay's log lines: one compact JSON object per event, keys in byte order.

#include <cstdint>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::relay {

/// Where the relay's log lines go: one line of text, without its line end.
using RelayLogSink = std::function<void(std::string_view line)>;

/// The sink that writes each line and "\n" to standard error.
RelayLogSink default_log_sink();

/// The line of one event: "at", "level", "module" "harness/relay", "msg", then the members of
/// `fields` when it is an object (a member may replace one of the four).
std::string relay_log_line(std::string_view level, std::string_view message,
                           const nlohmann::json& fields, std::int64_t at_ms);

}  // namespace kiv::relay
