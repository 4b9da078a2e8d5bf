// A real background daemon pairs with a scripted hub, and `kiv daemon status` shows the link.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/tests/kiv_process.hpp"
#include "relay/src/node_file.hpp"
#include "relay/tests/test_hub.hpp"

namespace kiv::cli {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using relay::testing::HubConnection;
using relay::testing::TestHub;

TEST(RelayEndToEnd, DaemonStatusShowsTheLinkToThePairedHub) {
  // The hub accepts, reads the hello, pairs the node and holds the link until the node closes it.
  TestHub hub({[](HubConnection& h) {
    if (!h.read_handshake() || !h.accept()) return;
    h.read_json();  // hello
    h.send_text(R"({"paired":{"hubId":"hub-e2e","nodeId":"node-e2e","nodeToken":"tok-e2e"}})");
    h.wait_until_closed();
  }});
  KivSandbox box;
  const std::string home = box.home();
  // The home directory is made before node.json is written into it.
  ASSERT_TRUE(platform::create_dirs(home));
  ASSERT_TRUE(relay::write_node_file({.hub_url = hub.url(), .pair_code = "PAIR-E2E", .name = "e2e"},
                                     home + "/node.json"));
  // Every call passes the same --home, so the daemon and each status command share one directory.
  ASSERT_EQ(box.kiv({"--home", home, "daemon", "start"}).status, 0);

  json relay_doc;
  // The daemon status JSON is polled every 50 ms for up to 30 s until the relay reports connected.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    const ProcessRun run = box.kiv({"--home", home, "--json", "daemon", "status"});
    ASSERT_EQ(run.status, 0) << run.err;
    relay_doc = json::parse(run.out).value("relay", json());
    if (relay_doc.value("state", "") == "RELAY_STATE_CONNECTED") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(relay_doc.value("state", ""), "RELAY_STATE_CONNECTED") << relay_doc.dump();
  EXPECT_EQ(relay_doc.value("hubUrl", ""), hub.url());
  EXPECT_EQ(relay_doc.value("nodeId", ""), "node-e2e");

  const ProcessRun plain = box.kiv({"--home", home, "daemon", "status"});
  EXPECT_NE(plain.out.find("connected"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find(hub.url()), std::string::npos) << plain.out;

  // Stopping the daemon leaves node.json with the hub's token and an emptied pair code, after
  // exactly one handshake carrying that code.
  EXPECT_EQ(box.kiv({"--home", home, "daemon", "stop"}).status, 0);
  const auto stored = relay::read_node_file(home + "/node.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->node_token, "tok-e2e");
  EXPECT_EQ(stored->pair_code, "");
  ASSERT_EQ(hub.handshakes().size(), 1u);
  EXPECT_EQ(hub.handshakes()[0].headers.at("x-kiv-node-pair"), "PAIR-E2E");
}

}  // namespace
}  // namespace kiv::cli
