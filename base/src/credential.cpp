/*
 * Implements the byte rule for credentials sent in request headers.
 */
#include "base/src/credential.hpp"

namespace kiv::base {

bool is_sendable_credential(std::string_view credential) {
  if (credential.empty() || credential.size() > kMaxCredentialBytes) return false;
  for (unsigned char c : credential) {
    // Space, control bytes, DEL and every non-ASCII byte fail.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace kiv::base
