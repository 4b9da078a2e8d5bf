#pragma once
// How the operating system trusts TLS servers: through root files that a TLS library reads, or
// by verifying a server's certificate chain itself.

#include <expected>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// True where the system verifies a TLS server's certificate chain itself (Windows, which also
/// fetches a root it trusts but has not stored yet and applies the administrator's policies);
/// false where it keeps its trusted roots as files at the TLS library's default paths (POSIX).
bool system_verifies_server_chains();

/// Has the system verify `der_chain` (DER certificates: the server's own first, then those it
/// sent to link it to a root) as the chain of a TLS server named `server_name`; an empty name
/// has the chain checked alone. Always refused where the system does not verify chains itself.
std::expected<void, OsError> verify_server_chain(const std::vector<std::string>& der_chain,
                                                 const std::string& server_name);

}  // namespace kiv::platform
