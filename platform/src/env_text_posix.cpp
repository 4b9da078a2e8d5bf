/*
 * Reads an environment variable with getenv only when its bytes are already valid UTF-8, copying
 * them unchanged.
 */
#include "platform/src/env_text.hpp"

#include <cstdlib>

#include "base/src/utf8.hpp"

namespace kiv::platform {

std::optional<std::string> get_env_utf8(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace kiv::platform
