/*
 * Formats daemon log lines as compact JSON and sends each whole line to one process-wide sink, or
 * to standard error while no sink is set. log_event and module_log build their lines through
 * log_line_text, write_log_line passes on lines formatted elsewhere, and all of them end in
 * write_whole_line. ScopedLogSink swaps the sink under sink_mutex and puts the previous one back
 * when it is destroyed, so nested guards must end in reverse order of creation.
 */
#include "demon/src/log_line.hpp"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "demon/src/record_cuts.hpp"
#include "platform/src/clock.hpp"

namespace kiv::demon {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mu;
  return mu;
}

LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

void write_stderr(std::string_view line) {
  // One fwrite per line: the stream's own lock keeps lines from interleaving.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The sink is copied under the lock and called outside it, so a slow sink never holds up a guard's
// swap, and a guard ending mid-call cannot destroy the function being run.
void write_whole_line(std::string_view text) {
  LogSink sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  if (sink) {
    sink(text);
  } else {
    write_stderr(text);
  }
}

}  // namespace

std::string log_line_text(std::int64_t at_ms, std::string_view level, const nlohmann::json& fields) {
  nlohmann::json line = nlohmann::json::object();
  line["at"] = at_ms;
  line["level"] = std::string(level);
  line["module"] = "harness/demon";
  // A fields value that is not an object, such as null or an array, is ignored and the line holds
  // only the three fixed members.
  if (fields.is_object()) {
    // Assigned after the fixed members, so a "module" in fields replaces "harness/demon";
    // module_log depends on this.
    for (const auto& [key, value] : fields.items()) line[key] = cut_for_record(value);
  }
  // Invalid UTF-8 in a string becomes U+FFFD instead of throwing, and keys come out sorted because
  // nlohmann::json objects are ordered maps.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

void log_event(std::string_view level, const nlohmann::json& fields) {
  const std::string text = log_line_text(platform::unix_time_ms(), level, fields);
  write_whole_line(text);
}

void write_log_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  write_whole_line(text);
}


std::function<void(std::string_view level, const nlohmann::json& fields)> module_log(
    std::string module) {
  return [module = std::move(module)](std::string_view level, const nlohmann::json& fields) {
    // A non-object is replaced by an empty object so that "module" can still be set on it.
    nlohmann::json tagged = fields.is_object() ? fields : nlohmann::json::object();
    tagged["module"] = module;
    log_event(level, tagged);
  };
}

ScopedLogSink::ScopedLogSink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  previous_ = std::exchange(current_sink(), std::move(sink));
}

ScopedLogSink::~ScopedLogSink() {
  std::lock_guard lock(sink_mutex());
  current_sink() = std::move(previous_);
}

}  // namespace kiv::demon
