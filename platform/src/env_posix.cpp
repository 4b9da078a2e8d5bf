/*
 * Reads an environment variable with getenv, repairing bytes that are not valid UTF-8.
 */
#include "platform/src/env.hpp"

#include <cstdlib>

#include "base/src/utf8.hpp"

namespace kiv::platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return base::to_utf8_lossy(value);
}

}  // namespace kiv::platform
