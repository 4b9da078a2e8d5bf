// The status snapshot, the relay slot, the status documents and the secret sources.

#include <gtest/gtest.h>

#include "demon/src/status.hpp"
#include "demon/tests/daemon_fixture.hpp"
#include "platform/tests/env_override.hpp"

namespace kiv::demon::testing {
namespace {

using StatusTest = DaemonTest;

// nlohmann::json keeps object keys sorted, so the returned names come out in alphabetical order.
std::vector<std::string> keys_of(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(StatusTest, AnIdleDaemonWithoutRelayReportsUnpairedSinceItsStart) {
  auto status = daemon_status(state());
  EXPECT_EQ(status.daemon_version, "0.1.0");
  EXPECT_EQ(status.protocol_version, 1u);
  EXPECT_EQ(status.os, "linux");
  EXPECT_EQ(status.arch, "x86_64");
  EXPECT_EQ(status.endpoint, state().endpoint);
  ASSERT_TRUE(status.relay.has_value());
  // With no relay source set, the relay slot is still present and reports unpaired since the
  // daemon's start.
  EXPECT_EQ(status.relay->state, proto::RelayState::kUnpaired);
  EXPECT_EQ(status.relay->since, state().started_at);

  auto doc = status_to_json(status);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  // Only these keys appear. Fields left at zero or empty, such as termCount and processes, are
  // omitted; termCount shows up later once it is set to 2.
  EXPECT_EQ(keys_of(*doc), (std::vector<std::string>{"arch", "daemonVersion", "endpoint", "os",
                                                     "pid", "protocolVersion", "relay",
                                                     "startedAt"}));
  // The 64-bit pid is written as a decimal string, while protocolVersion stays a JSON number.
  EXPECT_EQ((*doc)["pid"], std::to_string(status.pid));
  EXPECT_EQ((*doc)["protocolVersion"], 1);
  EXPECT_EQ((*doc)["relay"], (nlohmann::json{{"since", std::to_string(state().started_at)},
                                             {"state", "RELAY_STATE_UNPAIRED"}}));
  // An empty term list gives an empty object, not {"terms":[]}.
  auto terms = terms_to_json({});
  ASSERT_TRUE(terms.has_value());
  EXPECT_EQ(*terms, nlohmann::json::object());
}

TEST_F(StatusTest, TheRelaySlotReportsTheLastPublishedValueOfTheNewestSource) {
  auto first = std::make_shared<base::Watch<RelayLinkStatus>>(
      RelayLinkStatus{"wss://one", "n1", "", 5, proto::RelayState::kConnecting});
  auto second = std::make_shared<base::Watch<RelayLinkStatus>>(
      RelayLinkStatus{"wss://two", "n2", "", 6, proto::RelayState::kConnecting});
  set_relay_source(state(), first);
  // The second source replaces the first, and the value published after the swap is what
  // relay_status reports.
  set_relay_source(state(), second);
  second->set({"wss://two", "n2", "refused by hub", 7, proto::RelayState::kRefused});
  EXPECT_EQ(relay_status(state()),
            (proto::RelayStatus{proto::RelayState::kRefused, "wss://two", "n2", 7, "refused by hub"}));
  // The state drops its hold on the replaced watch, leaving the test's pointer as its only owner.
  EXPECT_EQ(first.use_count(), 1) << "the replaced source is released";

  auto client = daemon.connect();
  // A client's hello over a real connection carries the node id of the current source.
  EXPECT_EQ(client.hello().node_id, "n2");
}

TEST(StatusDocuments, TermsAndOutOfRangeStates) {
  proto::TermInfo term;
  term.id = "t_abcdefgh";
  term.argv = {"sh"};
  // A 0 by 0 size turns into "{}" because zero fields are omitted. outputEnd 12 is written as the
  // string "12", and exitCode -1 stays a number.
  term.size = proto::TermSize{0, 0};
  term.state = proto::TermState::kExited;
  term.exit_code = -1;
  term.output_end = 12;
  auto doc = terms_to_json(std::vector{term});
  ASSERT_TRUE(doc.has_value()) << doc.error();
  EXPECT_EQ(*doc, nlohmann::json::parse(R"({"terms":[{"argv":["sh"],"exitCode":-1,
      "id":"t_abcdefgh","outputEnd":"12","size":{},"state":"TERM_STATE_EXITED"}]})"));

  // A value with no named enumerator makes the conversion fail with "Invalid variant 3" instead of
  // producing a document.
  term.state = static_cast<proto::TermState>(3);
  auto bad_term = terms_to_json(std::vector{term});
  ASSERT_FALSE(bad_term.has_value());
  EXPECT_EQ(bad_term.error(), "Invalid variant 3");

  proto::DaemonStatusResponse status;
  status.relay = proto::RelayStatus{};
  // The same rule applies to the relay state nested inside a status, here with 6.
  status.relay->state = static_cast<proto::RelayState>(6);
  auto bad_status = status_to_json(status);
  ASSERT_FALSE(bad_status.has_value());
  EXPECT_EQ(bad_status.error(), "Invalid variant 6");

  status.relay->state = proto::RelayState::kConnected;
  status.term_count = 2;
  // restarts 0, started_at 0 and an empty last_error are left out of the document, and pid 42
  // becomes "42".
  status.processes.push_back({.name = "vyr", .state = proto::ProcessState::kRunning, .pid = 42,
                              .restarts = 0, .started_at = 0, .last_error = ""});
  auto good = status_to_json(status);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ((*good)["termCount"], 2);
  EXPECT_EQ((*good)["processes"], nlohmann::json::parse(
                                      R"([{"name":"vyr","pid":"42","state":"PROCESS_STATE_RUNNING"}])"));
  // A relay with only its state set gives a one-key object.
  EXPECT_EQ((*good)["relay"], (nlohmann::json{{"state", "RELAY_STATE_CONNECTED"}}));
}

TEST(SecretSources, DaemonPairsComeFirstThenTheEnvironment) {
  platform::EnvOverride env;
  env.set("KIV_DEMON_TEST_ENV_SECRET", "from-env");
  // std::nullopt removes the variable from the environment for this test.
  env.set("KIV_DAEMON_SOCKET", std::nullopt);
  DaemonSecrets daemon_secrets({{"KIV_DAEMON_SOCKET", "/run/endpoint"},
                                {"KIV_DEMON_TEST_ENV_SECRET", "from-pairs"}});
  EnvSecrets env_secrets;
  EXPECT_EQ(daemon_secrets.get("KIV_DAEMON_SOCKET"), "/run/endpoint");
  // Lookup matches names exactly, so the lower-case name finds nothing.
  EXPECT_EQ(daemon_secrets.get("kiv_daemon_socket"), std::nullopt) << "letter case counts";
  // Where both the pairs and the environment hold a name, DaemonSecrets answers from its pairs.
  EXPECT_EQ(daemon_secrets.get("KIV_DEMON_TEST_ENV_SECRET"), "from-pairs");
  EXPECT_EQ(env_secrets.get("KIV_DEMON_TEST_ENV_SECRET"), "from-env");
  // EnvSecrets reads only the environment, so a name that exists only in the daemon pairs gives
  // nothing.
  EXPECT_EQ(env_secrets.get("KIV_DAEMON_SOCKET"), std::nullopt);
}

}  // namespace
}  // namespace kiv::demon::testing
