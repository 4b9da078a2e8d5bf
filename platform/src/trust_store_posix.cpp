#include "platform/src/trust_store.hpp"

namespace kiv::platform {

// The system's bundle and hashed directory are what OpenSSL's default paths name, and OpenSSL
// verifies against them.
bool system_verifies_server_chains() { return false; }

std::expected<void, OsError> verify_server_chain(const std::vector<std::string>&,
                                                 const std::string& server_name) {
  return std::unexpected(os_error(OsErrorKind::kInvalid,
                                  "have the system verify the certificate chain of", server_name));
}

}  // namespace kiv::platform
