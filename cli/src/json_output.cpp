#include "cli/src/json_output.hpp"

#include "cli/src/output.hpp"

namespace kiv::cli {

std::string pretty_json(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void print_json(const nlohmann::json& value) {
  write_out(platform::StdStream::kOut, pretty_json(value));
}

}  // namespace kiv::cli
