/*
 * Writes daemon log lines under kDaemonModule, each field set cut with cut_for_record first.
 */
#include "daemon/src/log_line.hpp"

#include "daemon/src/record_cuts.hpp"
#include "log/src/log.hpp"
#include "log/src/log_line.hpp"

namespace kiv::daemon {

void log_event(std::string_view level, const nlohmann::json& fields) {
  // A single Log for the module is built on the first call; the language makes that first
  // initialisation thread-safe.
  static const log::Log daemon_log(kDaemonModule);
  daemon_log(level, cut_for_record(fields));
}

void log_connection_fault(std::string_view what) {
  log_event("error", {{"event", "connection_failed"}, {"error", std::string(what)}});
}

std::string log_line_text(std::int64_t at_ms, std::string_view level,
                          const nlohmann::json& fields) {
  std::string line = log::log_line(at_ms, level, kDaemonModule, cut_for_record(fields));
  line.push_back('\n');
  return line;
}

}  // namespace kiv::daemon
