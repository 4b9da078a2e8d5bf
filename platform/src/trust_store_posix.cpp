#include "platform/src/trust_store.hpp"

namespace kiv::platform {

// The system's bundle and hashed directory are what OpenSSL's default paths name.
std::expected<SystemRoots, OsError> system_root_certificates() {
  return SystemRoots{.at_library_default_paths = true, .certificates = {}};
}

}  // namespace kiv::platform
