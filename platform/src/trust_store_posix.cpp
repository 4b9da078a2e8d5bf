#include "platform/src/trust_store.hpp"

namespace kiv::platform {

// The system's bundle and hashed directory are what OpenSSL's default paths name.
bool roots_at_library_default_paths() { return true; }

std::expected<std::vector<std::string>, OsError> system_root_certificates() {
  return std::vector<std::string>{};
}

}  // namespace kiv::platform
