/*
 * Reads an environment variable as UTF-8 by converting the system's UTF-16 value with
 * from_wide_strict; an unset variable gives none.
 */
#include "platform/src/env_text.hpp"

#include "platform/src/env_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

std::optional<std::string> get_env_utf8(const std::string& name) {
  auto value = get_env_wide(name);
  if (!value) return std::nullopt;
  return from_wide_strict(*value);
}

}  // namespace kiv::platform
