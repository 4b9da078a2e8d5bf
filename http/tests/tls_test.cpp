#include <gtest/gtest.h>

#include "http/src/client.hpp"
#include "http/tests/fake_server.hpp"
#include "platform/src/files.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "tls/tests/test_ca.hpp"

namespace kiv::http {
namespace {

using tls::KeyAndCert;
using tls::TestCa;

using namespace std::chrono_literals;

/// An https server with the given certificate, and the test CA as the only trust root.
struct TlsCase {
  explicit TlsCase(const KeyAndCert& served)
      : server(std::make_unique<httplib::SSLServer>(served.cert.get(), served.key.get())) {
    const std::string ca_file = dir / "ca.pem";
    EXPECT_TRUE(platform::write_file_atomic(ca_file, ca.ca.pem()));
    env.set("SSL_CERT_FILE", ca_file);
    env.set("SSL_CERT_DIR", std::nullopt);
    server.routes().Get("/latest.json", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"0.2.0"})", "application/json");
    });
    server.routes().Get("/down", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(fmt::format("http://127.0.0.1:{}/latest.json", server.port()), 302);
    });
  }
  static inline TestCa ca;
  platform::ScratchDir dir;
  platform::EnvOverride env;
  FakeServer server;
};

Policy policy() {
  Policy p = release_policy("kiv-test", 1 << 20);
  p.total_timeout = 60s;
  return p;
}

TEST(Tls, TrustsAServerSignedByTheTrustStoreAndNoOther) {
  {
    TlsCase trusted(TlsCase::ca.server());
    auto answer = Client(policy()).fetch({.url = trusted.server.url("/latest.json", "https")});
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->body, R"({"version":"0.2.0"})");
  }
  {
    TlsCase untrusted(TestCa::self_signed());
    auto answer = Client(policy()).fetch({.url = untrusted.server.url("/latest.json", "https")});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach) << answer.error().text();
    EXPECT_TRUE(untrusted.server.seen().empty());
  }
}

TEST(Tls, ARedirectNeverLeavesHttpsForHttp) {
  TlsCase tls(TlsCase::ca.server());
  auto answer = Client(policy()).fetch({.url = tls.server.url("/down", "https")});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::kCannotReach);
  EXPECT_NE(answer.error().detail.find("https is not left for http"), std::string::npos)
      << answer.error().text();
}

}  // namespace
}  // namespace kiv::http
