// The table of hub addresses through the check of `kiv node pair` and through the relay itself.
#include "cli/src/hub_address.hpp"

#include <gtest/gtest.h>

#include "cli/tests/hub_address_cases.hpp"
#include "relay/tests/relay_fixtures.hpp"

namespace kiv::cli {
namespace {

using proto::RelayState;
using relay::testing::HubConnection;

TEST(IsHubUrl, AcceptsOnlyWhatTheRelayConnectsTo) {
  relay::testing::TestHub hub({[](HubConnection& h) {
    // TLS is not spoken here: a wss:// node fails at once rather than at its time limit.
    if (!relay::testing::open(h)) return h.drop();
    h.send_text(R"({"connected":{"nodeId":"n"}})");
    h.wait_until_closed();
  }});
  for (const auto& c : testing::kHubAddressCases) {
    const std::string address = testing::hub_address(c, hub.port());
    SCOPED_TRACE(address);
    EXPECT_EQ(is_hub_url(address), c.pair_accepts);

    relay::testing::LogLines log;
    relay::RelayHandle link =
        relay::spawn_relay(relay::testing::test_config(address, relay::Paired{"n", "t"}, log),
                           std::make_shared<relay::testing::FakeHandler>());
    // Connected, or retrying after a failed connection (TLS to a plain hub, an address that
    // nothing listens on): either way past the check. Refused: the check said no.
    const auto settled = link.status()->wait_until(
        [](const relay::RelayLinkStatus& s) { return s.state != RelayState::kConnecting; }, {},
        std::chrono::steady_clock::now() + relay::testing::kDeadline);
    ASSERT_TRUE(settled);
    if (c.relay_accepts) {
      EXPECT_NE(settled->state, RelayState::kRefused) << settled->last_error;
    } else {
      EXPECT_EQ(settled->state, RelayState::kRefused);
      EXPECT_TRUE(settled->last_error.starts_with("bad hub url: ")) << settled->last_error;
    }
  }
}

}  // namespace
}  // namespace kiv::cli
