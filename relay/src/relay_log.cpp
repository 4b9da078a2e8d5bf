#include "relay/src/relay_log.hpp"

#include <cstdio>
#include <string>

namespace kiv::relay {

RelayLogSink default_log_sink() {
  return [](std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);  // one write per line keeps lines whole
    std::fflush(stderr);
  };
}

std::string relay_log_line(std::string_view level, std::string_view message,
                           const nlohmann::json& fields, std::int64_t at_ms) {
  nlohmann::json line = {{"at", at_ms},
                         {"level", level},
                         {"module", "harness/relay"},
                         {"msg", message}};
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) line[key] = value;
  }
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kiv::relay
