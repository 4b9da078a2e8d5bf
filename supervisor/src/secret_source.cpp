#include "supervisor/src/secret_source.hpp"

#include <cstdlib>

#include "base/src/utf8.hpp"

namespace kiv::supervisor {

std::optional<std::string> env_secret(std::string_view name) {
  // getenv would read "A=B" as the variable A with a value starting "B="; such names
  // are never variables of their own.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !base::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace kiv::supervisor
