/*
 * Builds one JSON object per event, with "msg" first and then the members of the given fields, and
 * writes it through a log::Log made for kRelayModule and the sink.
 */
#include "relay/src/relay_log.hpp"

#include <string>

namespace kiv::relay {

nlohmann::json relay_log_fields(std::string_view message, const nlohmann::json& fields) {
  nlohmann::json line = {{"msg", std::string(message)}};
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) line[key] = value;
  }
  return line;
}

void relay_log(const log::LogSink& sink, std::string_view level, std::string_view message,
               const nlohmann::json& fields) {
  log::Log(kRelayModule, sink)(level, relay_log_fields(message, fields));
}

}  // namespace kiv::relay
