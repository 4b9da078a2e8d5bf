/*
 * Converts four status message types to in-memory JSON values through the shared to_value
 * conversion, each giving either the value or a WriteError. It also renders a signed 64-bit
 * integer as decimal text using the JSON writer's integer appender.
 */
#include "proto/src/status_values.hpp"

#include "json/src/text_out.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::proto {

std::expected<nlohmann::json, WriteError> daemon_status_to_value(
    const DaemonStatusResponse& status) {
  return to_value(status);
}

std::expected<nlohmann::json, WriteError> term_info_to_value(const TermInfo& term) {
  return to_value(term);
}

std::expected<nlohmann::json, WriteError> process_status_to_value(const ProcessStatus& process) {
  return to_value(process);
}

std::expected<nlohmann::json, WriteError> relay_status_to_value(const RelayStatus& relay) {
  return to_value(relay);
}

std::string int64_to_string(std::int64_t value) {
  std::string out;
  json::append_integer(out, value);
  return out;
}

}  // namespace kiv::proto
