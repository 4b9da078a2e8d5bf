// Without SSL_CERT_FILE / SSL_CERT_DIR, Windows itself verifies the hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/src/files.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "platform/tests/trusted_root_win32.hpp"
#include "relay/tests/relay_fixtures.hpp"
#include "relay/tests/test_certificates.hpp"

namespace kiv::relay {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

/// A TLS hub serving the certificate chain in `chain_file`, with only the system to vouch
/// for it.
struct SystemTrustHub {
  SystemTrustHub(const std::string& chain_file, const std::string& key_file)
      : hub({[](HubConnection& h) {
              connect(h, "tls-node");
              h.wait_until_closed();
            }},
            TestHub::Tls{chain_file, key_file}) {
    env.set("SSL_CERT_FILE", std::nullopt);
    env.set("SSL_CERT_DIR", std::nullopt);
  }
  /// The relay's status once its link to the hub as `host` reaches `state`.
  std::optional<RelayLinkStatus> attempt(const std::string& host, RelayState state) {
    LogLines log;
    RelayHandle relay = spawn_relay(
        test_config(fmt::format("wss://{}:{}/c", host, hub.port()), Paired{"n", "t"}, log),
        std::make_shared<FakeHandler>());
    return wait_for_state(relay, state);
  }
  platform::EnvOverride env;
  TestHub hub;
};

// First in this file: under wine the roots must be in place before any chain is built.
TEST(RelayWin32, TrustsWhatTheSystemTrustsForTheNameTheCertificateHolds) {
  if (!platform::running_under_wine()) {
    GTEST_SKIP() << "adding a trusted root asks the user to confirm on Windows itself";
  }
  platform::ScratchDir for_localhost_dir;
  auto for_localhost = make_test_certificates(for_localhost_dir.path, "localhost");
  platform::ScratchDir for_other_dir;
  auto for_other = make_test_certificates(for_other_dir.path, "other.example");
  ASSERT_TRUE(for_localhost && for_other);
  const platform::TrustedRoot localhost_root(for_localhost->ca_der);
  const platform::TrustedRoot other_root(for_other->ca_der);
  ASSERT_FALSE(localhost_root.problem()) << *localhost_root.problem();
  ASSERT_FALSE(other_root.problem()) << *other_root.problem();

  struct Case {
    const TestCertificates& served;
    const char* host;
    RelayState state;
    const char* refusal;  // when refused
  };
  const Case cases[] = {
      {*for_localhost, "localhost", RelayState::kConnected, ""},
      {*for_other, "localhost", RelayState::kBackoff, "(CERT_E_CN_NO_MATCH)"},
      {*for_localhost, "127.0.0.1", RelayState::kBackoff, "the certificate is for another address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} as {}", c.served.cert_file, c.host));
    SystemTrustHub tls(c.served.cert_file, c.served.key_file);
    auto status = tls.attempt(c.host, c.state);
    ASSERT_TRUE(status);
    if (c.state == RelayState::kConnected) {
      EXPECT_EQ(status->node_id, "tls-node");
    } else {
      EXPECT_THAT(status->last_error, StartsWith("cannot reach the hub: the certificate of "));
      EXPECT_THAT(status->last_error, HasSubstr(c.refusal));
    }
  }
}

TEST(RelayWin32, RefusesAHubWhoseRootTheSystemDoesNotTrust) {
  platform::ScratchDir dir;
  auto certs = make_test_certificates(dir.path);  // a CA in no store of this system
  ASSERT_TRUE(certs);
  auto certificate = platform::read_file(certs->cert_file);
  auto ca = platform::read_file(certs->ca_file);
  ASSERT_TRUE(certificate && ca);
  const std::string with_ca_file = dir / "with-ca.pem";
  ASSERT_TRUE(platform::write_file_atomic(with_ca_file, *certificate + *ca));
  struct Case {
    const char* name;
    std::string chain_file;
    std::vector<const char*> reasons;  // any of them
  };
  const Case cases[] = {
      // Without its issuer the system finds no root at all (or, on Windows, may name the
      // missing one untrusted).
      {"sent alone", certs->cert_file, {"(CERT_E_CHAINING)", "(CERT_E_UNTRUSTEDROOT)"}},
      // The chain the hub sends reaches the system: it ends at a root nobody trusts.
      {"sent with its CA", with_ca_file, {"(CERT_E_UNTRUSTEDROOT)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SystemTrustHub tls(c.chain_file, certs->key_file);
    auto status = tls.attempt("localhost", RelayState::kBackoff);
    ASSERT_TRUE(status);
    const std::string& error = status->last_error;
    EXPECT_THAT(error,
                StartsWith("cannot reach the hub: the certificate of localhost is not trusted: "));
    EXPECT_TRUE(std::ranges::any_of(c.reasons, [&](const char* reason) {
      return error.find(reason) != std::string::npos;
    })) << error;
  }
}

}  // namespace
}  // namespace kiv::relay
