/*
 * Sends each module's log lines to one process-wide sink. A function-local mutex guards a
 * function-local LogSink; each ScopedLogSink swaps its sink in and restores the previous one, so
 * guards nest like a stack. write_process_line uses that sink, or standard error when it is empty.
 * Log formats an event with log_line, adds a line feed and hands it to its own sink.
 */
#include "log/src/log.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

#include "log/src/log_line.hpp"
#include "platform/src/clock.hpp"

namespace kiv::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mu;
  return mu;
}

LogSink& scoped_sink() {
  static LogSink sink;
  return sink;
}

void write_stderr(std::string_view line) {
  // One fwrite per line: the stream's own lock keeps lines from interleaving.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void write_process_line(std::string_view line) {
  // The sink is copied under the lock and called outside it, so a sink that logs again does not
  // deadlock on the non-recursive mutex.
  LogSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = scoped_sink();
  }
  if (sink) {
    sink(line);
  } else {
    write_stderr(line);
  }
}

}  // namespace

LogSink process_sink() { return write_process_line; }

ScopedLogSink::ScopedLogSink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  previous_ = std::exchange(scoped_sink(), std::move(sink));
}

ScopedLogSink::~ScopedLogSink() {
  std::lock_guard lock(sink_mutex());
  scoped_sink() = std::move(previous_);
}

Log::Log(std::string_view module) : Log(module, process_sink()) {}

Log::Log(std::string_view module, LogSink sink) : module_(module), sink_(std::move(sink)) {}

void Log::operator()(std::string_view level, const nlohmann::json& fields) const {
  if (!sink_) return;
  std::string line = log_line(platform::unix_time_ms(), level, module_, fields);
  line.push_back('\n');
  sink_(line);
}

}  // namespace kiv::log
