// Without SSL_CERT_FILE / SSL_CERT_DIR, the hub link trusts the roots of the Windows store.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <set>
#include <string>

#include "platform/src/trust_store.hpp"
#include "platform/tests/env_override.hpp"
#include "relay/src/tls_context.hpp"

namespace kiv::relay {
namespace {

// Both variables are cleared, so the context has no named certificates and must take its roots
// from the platform.
TEST(TlsContextWin32, TrustsEveryRootOfTheSystemStore) {
  platform::EnvOverride env;
  env.set("SSL_CERT_FILE", std::nullopt);
  env.set("SSL_CERT_DIR", std::nullopt);
  auto roots = platform::system_root_certificates();
  ASSERT_TRUE(roots) << roots.error().text();
  ASSERT_FALSE(platform::roots_at_library_default_paths());
  ASSERT_FALSE(roots->empty()) << "the ROOT store holds no certificates";
  // Every root from the store must parse as DER X.509; d2i_X509 advances the pointer it is given,
  // so a separate pointer into the data is passed.
  for (const std::string& der : *roots) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    EXPECT_NE(certificate, nullptr) << "a root that is not X.509";
    X509_free(certificate);
  }

  TlsClientContext made = make_tls_context();
  // The streamed message is evaluated only when the expectation fails, that is when trust_problem
  // holds a value, so the dereference is reached only then.
  EXPECT_FALSE(made.trust_problem) << *made.trust_problem;
  STACK_OF(X509_OBJECT)* trusted =
      X509_STORE_get0_objects(SSL_CTX_get_cert_store(made.context->native_handle()));
  // The system list can repeat a certificate; the context is expected to hold each distinct DER
  // encoding once, so the count is compared against the set.
  const std::set<std::string> distinct(roots->begin(), roots->end());
  EXPECT_EQ(static_cast<std::size_t>(sk_X509_OBJECT_num(trusted)), distinct.size());
}

}  // namespace
}  // namespace kiv::relay
