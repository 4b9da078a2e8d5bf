/*
 * Checks that make_tls_context builds its trust only from SSL_CERT_FILE and SSL_CERT_DIR when
 * either is set. Each table case sets both variables and builds a context for "localhost". It then
 * compares the common names the context's store holds up front, and whether a trust problem was
 * reported. A reported problem must name SSL_CERT_FILE.
 */
#include "relay/src/tls_context.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "relay/tests/test_certificates.hpp"

namespace kiv::relay {
namespace {

/// The common names of the certificates a context trusts up front (a directory's are read
/// only when a handshake looks them up).
std::vector<std::string> trusted_names(const TlsClientContext& made) {
  std::vector<std::string> names;
  X509_STORE* store = SSL_CTX_get_cert_store(made.context->native_handle());
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    // The store can also hold objects that are not certificates, such as revocation lists; those
    // yield no certificate and are passed over.
    if (certificate == nullptr) continue;
    // Zeroed so that a certificate without a common name adds an empty string; a longer name is
    // cut to fit the 256-byte buffer.
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                              sizeof name);
    names.emplace_back(name);
  }
  return names;
}

TEST(TlsContext, TheNamedCertificatesReplaceTheSystemsRoots) {
  platform::ScratchDir dir;
  auto certs = testing::make_test_certificates(dir.path);
  ASSERT_TRUE(certs);
  const std::string missing = dir / "no-such.pem";
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> dir;
    std::vector<std::string> trusted;
    bool problem;
  };
  const Case cases[] = {
      {"file", certs->ca_file, std::nullopt, {certs->ca_name}, false},
      {"file and directory", certs->ca_file, dir.path, {certs->ca_name}, false},
      {"directory only", std::nullopt, dir.path, {}, false},
      {"missing file", missing, std::nullopt, {}, true},
      // Set but empty counts as unset, not as a file that cannot be read.
      {"empty file beside a directory", "", dir.path, {}, false},
  };
  // Each case gets its own EnvOverride, whose lifetime is that one iteration, so the settings of
  // one case do not meet the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::EnvOverride env;
    env.set("SSL_CERT_FILE", c.file);
    env.set("SSL_CERT_DIR", c.dir);
    TlsClientContext made = make_tls_context("localhost");
    ASSERT_TRUE(made.context);
    EXPECT_EQ(trusted_names(made), c.trusted);
    // Only the missing file counts as a problem; a directory with no certificates loaded up front,
    // or a set but empty file value, does not.
    EXPECT_EQ(made.trust_problem.has_value(), c.problem);
    if (c.problem) {
      EXPECT_NE(made.trust_problem->find("SSL_CERT_FILE"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kiv::relay
