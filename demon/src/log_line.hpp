#pragma once
// The daemon's log lines: one compact JSON object per line on standard error.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::demon {

/// Where finished log lines go; each call gets one whole line with its line feed.
using LogSink = std::function<void(std::string_view line)>;

/// Writes one log line: "at", "level", "module" "harness/demon", then the members of
/// `fields` (which names the "event"), keys sorted. Never fails.
void log_event(std::string_view level, const nlohmann::json& fields);

/// Writes a finished line of another module (without its line feed) where the daemon's own
/// lines go, so every module's lines share one sink.
void write_log_line(std::string_view line);

/// A log function for a module below the daemon (the terminal host): each event becomes a
/// `log_event` line whose "module" is `module`.
std::function<void(std::string_view level, const nlohmann::json& fields)> module_log(
    std::string module);

/// The line `log_event` would write at time `at_ms`.
std::string log_line_text(std::int64_t at_ms, std::string_view level, const nlohmann::json& fields);

/// Sends log lines to `sink` until the guard ends, then back to standard error.
/// Tests use it to read what the daemon logs.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink);
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;
  ~ScopedLogSink();

 private:
  LogSink previous_;
};

}  // namespace kiv::demon
