/*
 * Builds one event's compact JSON line. The default nlohmann::json object keeps its keys sorted,
 * and fields assigned after the three standard members overwrite them.
 */
#include "log/src/log_line.hpp"

namespace kiv::log {

std::string log_line(std::int64_t at_ms, std::string_view level, std::string_view module,
                     const nlohmann::json& fields) {
  nlohmann::json line = {{"at", at_ms}, {"level", level}, {"module", module}};
  if (fields.is_object()) {
    for (const auto& [key, value] : fields.items()) line[key] = value;
  }
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kiv::log
