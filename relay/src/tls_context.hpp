#pragma once
// The TLS client context of the hub link, and the roots it trusts.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ssl/context.hpp>

namespace kiv::relay {

/// A client context for wss, and why trust could not be loaded when that happened.
struct TlsClientContext {
  std::shared_ptr<boost::asio::ssl::context> context;
  /// Set when trust was left out; the handshake then fails on verification.
  std::optional<std::string> trust_problem;
};

/// TLS 1.2 or newer, the peer verified against the certificates in SSL_CERT_FILE /
/// SSL_CERT_DIR when either is set, else against the system's trusted roots.
TlsClientContext make_tls_context();

}  // namespace kiv::relay
