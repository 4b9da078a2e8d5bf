#pragma once
// The TLS client context of the hub link, and how it trusts the hub.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "tls/src/system_verification.hpp"

namespace kiv::relay {

/// A client context for wss, and why trust could not be loaded when that happened.
struct TlsClientContext {
  std::shared_ptr<boost::asio::ssl::context> context;
  /// Set when trust was left out; the handshake then fails on verification.
  std::optional<std::string> trust_problem;
  /// Set where the system verifies the hub; it tells why the system refused one.
  std::optional<tls::SystemVerification> system_verification;
};

/// TLS 1.2 or newer, the hub `host` verified against the certificates in SSL_CERT_FILE /
/// SSL_CERT_DIR when either is set, else as the system trusts servers: against its roots, or by
/// the system itself where it verifies chains (then for `host` too).
TlsClientContext make_tls_context(const std::string& host);

}  // namespace kiv::relay
