// Without SSL_CERT_FILE / SSL_CERT_DIR, Windows itself verifies the servers of the client.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/src/client.hpp"
#include "http/tests/fake_server.hpp"
#include "platform/src/files.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "platform/tests/trusted_root_win32.hpp"
#include "tls/tests/test_ca.hpp"

namespace kiv::http {
namespace {

using tls::KeyAndCert;
using tls::TestCa;

using namespace std::chrono_literals;
using ::testing::HasSubstr;

/// An https server with the given certificate (sent with `chain`, when given), and only the
/// system to vouch for it.
struct SystemTrustCase {
  explicit SystemTrustCase(const KeyAndCert& served, X509* chain = nullptr)
      : server(served_by(served, chain)) {
    env.set("SSL_CERT_FILE", std::nullopt);
    env.set("SSL_CERT_DIR", std::nullopt);
    server.routes().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"0.2.0"})", "application/json");
    });
  }
  static std::unique_ptr<httplib::SSLServer> served_by(const KeyAndCert& served, X509* chain) {
    auto server = std::make_unique<httplib::SSLServer>(served.cert.get(), served.key.get());
    if (chain != nullptr) SSL_CTX_add1_chain_cert(server->ssl_context(), chain);
    return server;
  }
  std::expected<Response, Failure> fetch(const std::string& host) const {
    Policy policy = release_policy("kiv-test", 1 << 20);
    policy.total_timeout = 60s;
    return Client(policy).fetch(
        {.url = fmt::format("https://{}:{}/latest.json", host, server.port())});
  }
  platform::EnvOverride env;
  FakeServer server;
};

// First in this file: under wine the root must be in place before any chain is built.
TEST(TlsWin32, TrustsWhatTheSystemTrustsForTheNamesTheCertificateHolds) {
  if (!platform::running_under_wine()) {
    GTEST_SKIP() << "adding a trusted root asks the user to confirm on Windows itself";
  }
  const TestCa ca;
  const platform::TrustedRoot trusted(ca.ca.der());
  ASSERT_FALSE(trusted.problem()) << *trusted.problem();
  struct Case {
    const char* name;
    KeyAndCert served;
    const char* host;
    const char* refusal;  // none: the server answers
  };
  const Case cases[] = {
      {"its name", ca.server(), "localhost", nullptr},
      {"its address", ca.server(), "127.0.0.1", nullptr},
      {"another name", ca.server_for("DNS:other.example,IP:10.0.0.1"), "localhost",
       "(CERT_E_CN_NO_MATCH)"},
      {"another address", ca.server_for("DNS:other.example,IP:10.0.0.1"), "127.0.0.1",
       "the certificate is for another address"},
      {"expired", ca.expired_server(), "localhost", "(CERT_E_EXPIRED)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTrustCase tls(c.served);
    auto answer = tls.fetch(c.host);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_EQ(answer->body, R"({"version":"0.2.0"})");
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error().detail, HasSubstr(c.refusal));
    EXPECT_TRUE(tls.server.seen().empty());
  }

  // Named roots replace the system's: its trust in the CA no longer counts.
  const TestCa other;
  platform::ScratchDir dir;
  const std::string other_file = dir / "other.pem";
  ASSERT_TRUE(platform::write_file_atomic(other_file, other.ca.pem()));
  SystemTrustCase tls(ca.server());
  tls.env.set("SSL_CERT_FILE", other_file);
  auto answer = tls.fetch("localhost");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach);
  EXPECT_TRUE(tls.server.seen().empty());
}

TEST(TlsWin32, RefusesAServerWhoseRootTheSystemDoesNotTrust) {
  const TestCa made_now;  // in no store of this system
  struct Case {
    const char* name;
    KeyAndCert served;
    X509* chain;
    std::vector<const char*> reasons;  // any of them
  };
  Case cases[] = {
      // Without its issuer the system finds no root at all (or, on Windows, may name the
      // missing one untrusted).
      {"sent alone", made_now.server(), nullptr, {"(CERT_E_CHAINING)", "(CERT_E_UNTRUSTEDROOT)"}},
      // The chain the server sends reaches the system: it ends at a root nobody trusts.
      {"sent with its CA", made_now.server(), made_now.ca.cert.get(), {"(CERT_E_UNTRUSTEDROOT)"}},
      {"signed by itself", TestCa::self_signed(), nullptr, {"(CERT_E_UNTRUSTEDROOT)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTrustCase tls(c.served, c.chain);
    auto answer = tls.fetch("localhost");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach);
    EXPECT_THAT(answer.error().text(), HasSubstr("the certificate of localhost is not trusted: "));
    const std::string& detail = answer.error().detail;
    EXPECT_TRUE(std::ranges::any_of(c.reasons, [&](const char* reason) {
      return detail.find(reason) != std::string::npos;
    })) << detail;
    EXPECT_TRUE(tls.server.seen().empty());
  }
}

}  // namespace
}  // namespace kiv::http
