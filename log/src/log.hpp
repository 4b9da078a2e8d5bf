#pragma once
// Log: how every module writes its log lines, and the process's one sink for them.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::log {

/// Where finished log lines go; each call gets one whole line with its line feed.
using LogSink = std::function<void(std::string_view line)>;

/// The process's sink: standard error (one write per line, so lines never interleave),
/// or the sink of the innermost ScopedLogSink while one lives.
LogSink process_sink();

/// Sends the process's log lines to `sink` until the guard ends, then back to where they
/// went before. Tests use it to read what a module logs.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink);
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;
  ~ScopedLogSink();

 private:
  LogSink previous_;
};

/// One module's log: each event (a level, "info", "warn" or "error", and its fields) becomes
/// a `log_line` under the module's text, stamped with the time and handed to the sink.
/// A default Log, or one with an empty sink, drops its events. Never fails.
class Log {
 public:
  Log() = default;
  /// Writes to the process's sink.
  explicit Log(std::string_view module);
  Log(std::string_view module, LogSink sink);

  void operator()(std::string_view level, const nlohmann::json& fields) const;

 private:
  std::string module_;
  LogSink sink_;
};

}  // namespace kiv::log
