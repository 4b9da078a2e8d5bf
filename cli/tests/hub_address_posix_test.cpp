// The table of hub addresses through `kiv node pair` and `kiv onboard`, against a daemon of the
// test's own.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/tests/hub_address_cases.hpp"
#include "cli/tests/term_sandbox.hpp"
#include "relay/src/node_file.hpp"

namespace kiv::cli {
namespace {

/// A port that the addresses name; nothing needs to listen on it.
constexpr unsigned kPort = 9;

TEST(NodePairHubAddress, StoresWhatTheRelayConnectsToAndOnboardAgrees) {
  TermSandbox box;
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);  // so that no pairing starts one
  const std::string node_json = box.home() + "/node.json";
  for (const auto& c : testing::kHubAddressCases) {
    const std::string address = testing::hub_address(c, kPort);
    SCOPED_TRACE(address);
    std::filesystem::remove(node_json);
    const ProcessRun pair = box.kiv({"node", "pair", "CODE", "--hub", address});
    if (c.pair_accepts) {
      EXPECT_EQ(pair.status, 0) << pair.err;
      const auto stored = relay::read_node_file(node_json);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->hub_url, address);
    } else {
      EXPECT_EQ(pair.status, 2);
      EXPECT_EQ(pair.err, "error: " + address +
                              " is not a hub address\n"
                              "  hint: it looks like wss://<host>/hub/<account>/connect\n");
      EXPECT_FALSE(std::filesystem::exists(node_json));
    }

    // A pairing whose hub the relay refuses can never connect: onboard does not call it one.
    ASSERT_TRUE(relay::write_node_file({.hub_url = address, .node_id = "n-1", .node_token = "t"},
                                       node_json));
    const ProcessRun onboard = box.kiv({"--json", "onboard", "--no-input"});
    ASSERT_EQ(onboard.status, 0) << onboard.err;
    EXPECT_EQ(nlohmann::json::parse(onboard.out, nullptr, false).value("paired", false),
              c.relay_accepts)
        << onboard.out;
  }
}

}  // namespace
}  // namespace kiv::cli
