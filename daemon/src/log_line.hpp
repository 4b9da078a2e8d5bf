#pragma once
// The daemon's log lines: the one log line under kDaemonModule, its "event" naming it.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "daemon/src/daemon_module.hpp"

namespace kiv::daemon {

/// Writes one log line to the process's log sink (standard error unless a
/// log::ScopedLogSink is in force): "at", "level", "module" kDaemonModule, then the members of
/// `fields` (which names the "event"), each cut as journal entries are. Never fails.
void log_event(std::string_view level, const nlohmann::json& fields);

/// Logs the fault that ended one connection: "connection_failed" with its text.
void log_connection_fault(std::string_view what);

/// The line `log_event` would write at time `at_ms`, with its line feed.
std::string log_line_text(std::int64_t at_ms, std::string_view level, const nlohmann::json& fields);

}  // namespace kiv::daemon
