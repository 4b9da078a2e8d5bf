#include "supervisor/src/secret_source.hpp"

#include "platform/src/env_text.hpp"

namespace kiv::supervisor {

std::optional<std::string> env_secret(std::string_view name) {
  // The environment would read "A=B" as the variable A with a value starting "B="; such names
  // are never variables of their own.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return platform::get_env_utf8(std::string(name));
}

}  // namespace kiv::supervisor
