/*
 * Builds the TLS client context for the hub link, requiring TLS 1.2 or newer and peer
 * verification. Trust comes from SSL_CERT_FILE and SSL_CERT_DIR when either is set, or else from
 * the system. A trust source that fails to load is recorded in trust_problem rather than thrown.
 */
#include "relay/src/tls_context.hpp"

#include <openssl/ssl.h>

#include "platform/src/env.hpp"
#include "platform/src/trust_store.hpp"

namespace kiv::relay {
namespace {

namespace ssl = boost::asio::ssl;
using error_code = boost::system::error_code;

}  // namespace

TlsClientContext make_tls_context(const std::string& host) {
  TlsClientContext made{std::make_shared<ssl::context>(ssl::context::tls_client), std::nullopt,
                        std::nullopt};
  ssl::context& context = *made.context;
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.set_verify_mode(ssl::verify_peer);
  const auto file = platform::get_env_nonempty("SSL_CERT_FILE");
  const auto dir = platform::get_env_nonempty("SSL_CERT_DIR");
  error_code ec;
  if (!file && !dir) {
    // With neither variable set and a system that verifies chains itself, verification is handed
    // to the system for host, and no roots are loaded into the context.
    if (platform::system_verifies_server_chains()) {
      made.system_verification = tls::SystemVerification::install(context.native_handle(), host);
      return made;
    }
    context.set_default_verify_paths(ec);
    if (ec) made.trust_problem = "cannot use the system's certificates: " + ec.message();
    return made;
  }
  if (file) {
    context.load_verify_file(*file, ec);
    if (ec) made.trust_problem = "cannot load SSL_CERT_FILE " + *file + ": " + ec.message();
  }
  if (dir) context.add_verify_path(*dir, ec);  // its files are read when a handshake needs them
  return made;
}

}  // namespace kiv::relay
