/*
 * Treats an environment variable set to the empty string as unset.
 */
#include "platform/src/env.hpp"

namespace kiv::platform {

std::optional<std::string> get_env_nonempty(const std::string& name) {
  auto value = get_env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace kiv::platform
