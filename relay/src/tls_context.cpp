#include "relay/src/tls_context.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/src/env.hpp"
#include "platform/src/trust_store.hpp"

namespace kiv::relay {
namespace {

namespace ssl = boost::asio::ssl;
using error_code = boost::system::error_code;

/// Adds the system's roots to `context`; gives why it could not.
std::optional<std::string> trust_system_roots(ssl::context& context) {
  if (platform::roots_at_library_default_paths()) {
    error_code ec;
    context.set_default_verify_paths(ec);
    if (ec) return "cannot use the system's certificates: " + ec.message();
    return std::nullopt;
  }
  auto roots = platform::system_root_certificates();
  if (!roots) return roots.error().text();
  X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
  for (const std::string& der : *roots) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // A root OpenSSL cannot read is one it could not have verified with either.
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (certificate == nullptr) continue;
    X509_STORE_add_cert(store, certificate);  // a duplicate is already trusted
    X509_free(certificate);
  }
  return std::nullopt;
}

}  // namespace

TlsClientContext make_tls_context() {
  TlsClientContext made{std::make_shared<ssl::context>(ssl::context::tls_client), std::nullopt};
  ssl::context& context = *made.context;
  SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
  context.set_verify_mode(ssl::verify_peer);
  const auto file = platform::get_env_nonempty("SSL_CERT_FILE");
  const auto dir = platform::get_env_nonempty("SSL_CERT_DIR");
  if (!file && !dir) {
    made.trust_problem = trust_system_roots(context);
    return made;
  }
  error_code ec;
  if (file) {
    context.load_verify_file(*file, ec);
    if (ec) made.trust_problem = "cannot load SSL_CERT_FILE " + *file + ": " + ec.message();
  }
  if (dir) context.add_verify_path(*dir, ec);  // its files are read when a handshake needs them
  return made;
}

}  // namespace kiv::relay
