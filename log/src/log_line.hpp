#pragma once
// The one shape of every module's log lines: a compact JSON object, keys in byte order.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::log {

/// The line of one event at `at_ms` (Unix milliseconds): "at", "level", "module", then the
/// members of `fields` when it is an object (a member named like one of the three replaces
/// it). Compact, keys in byte order, ill-formed UTF-8 replaced by U+FFFD; no line end.
std::string log_line(std::int64_t at_ms, std::string_view level, std::string_view module,
                     const nlohmann::json& fields);

}  // namespace kiv::log
