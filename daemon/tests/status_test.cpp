// The status snapshot, the relay slot and the secret sources.

#include <gtest/gtest.h>

#include "daemon/src/status.hpp"
#include "daemon/tests/daemon_fixture.hpp"
#include "platform/src/build_platform.hpp"
#include "platform/tests/env_override.hpp"

namespace kiv::daemon::testing {
namespace {

using StatusTest = DaemonTest;

// The fixture's daemon has no relay source set, yet the relay slot still has a value: kUnpaired,
// dated from the daemon's start time.
TEST_F(StatusTest, AnIdleDaemonWithoutRelayReportsUnpairedSinceItsStart) {
  auto status = daemon_status(state());
  EXPECT_EQ(status.daemon_version, "0.1.0");
  EXPECT_EQ(status.protocol_version, 1u);
  // The build's own platform: "linux" or "windows", on "x86_64".
  EXPECT_EQ(status.os, platform::build_platform().os);
  EXPECT_EQ(status.arch, "x86_64");
  EXPECT_EQ(status.endpoint, state().endpoint);
  // relay is present even without a source, so callers never see an empty relay field here.
  ASSERT_TRUE(status.relay.has_value());
  EXPECT_EQ(status.relay->state, proto::RelayState::kUnpaired);
  EXPECT_EQ(status.relay->since, state().started_at);
}

// Two sources are installed in turn, and only the later one counts. Its value is read when asked
// for, so the set() after installing is what the status shows.
TEST_F(StatusTest, TheRelaySlotReportsTheLastPublishedValueOfTheNewestSource) {
  auto first = std::make_shared<base::Watch<RelayLinkStatus>>(
      RelayLinkStatus{"wss://one", "n1", "", 5, proto::RelayState::kConnecting});
  auto second = std::make_shared<base::Watch<RelayLinkStatus>>(
      RelayLinkStatus{"wss://two", "n2", "", 6, proto::RelayState::kConnecting});
  set_relay_source(state(), first);
  set_relay_source(state(), second);
  second->set({"wss://two", "n2", "refused by hub", 7, proto::RelayState::kRefused});
  // RelayStatus orders the fields as state, url, node id, number and reason text. The reason text
  // is third in RelayLinkStatus but last here.
  EXPECT_EQ(relay_status(state()), (proto::RelayStatus{proto::RelayState::kRefused, "wss://two",
                                                       "n2", 7, "refused by hub"}));
  // A use count of 1 means the state kept no reference to the replaced source; only the local
  // `first` still holds it.
  EXPECT_EQ(first.use_count(), 1) << "the replaced source is released";

  // A fresh connection's hello takes its node_id from the current relay source, here "n2".
  auto client = daemon.connect();
  EXPECT_EQ(client.hello().node_id, "n2");
}

// The environment value "from-env" shows that DaemonSecrets answers from its own pairs for a name
// they hold. KIV_DAEMON_SOCKET is removed from the environment, so EnvSecrets finds nothing for it
// while the pairs still answer.
TEST(SecretSources, DaemonPairsComeFirstThenTheEnvironment) {
  platform::EnvOverride env;
  env.set("KIV_DAEMON_TEST_ENV_SECRET", "from-env");
  env.set("KIV_DAEMON_SOCKET", std::nullopt);
  DaemonSecrets daemon_secrets(
      {{"KIV_DAEMON_SOCKET", "/run/endpoint"}, {"KIV_DAEMON_TEST_ENV_SECRET", "from-pairs"}});
  EnvSecrets env_secrets;
  EXPECT_EQ(daemon_secrets.get("KIV_DAEMON_SOCKET"), "/run/endpoint");
  EXPECT_EQ(daemon_secrets.get("kiv_daemon_socket"), std::nullopt) << "letter case counts";
  EXPECT_EQ(daemon_secrets.get("KIV_DAEMON_TEST_ENV_SECRET"), "from-pairs");
  EXPECT_EQ(env_secrets.get("KIV_DAEMON_TEST_ENV_SECRET"), "from-env");
  EXPECT_EQ(env_secrets.get("KIV_DAEMON_SOCKET"), std::nullopt);
}

}  // namespace
}  // namespace kiv::daemon::testing
