#include "platform/src/trust_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::platform {
namespace {

// Chains the system does verify are tested through the clients, with certificates made there.
TEST(TrustStoreWin32, RefusesWhatIsNoCertificateChainAndNamesTheServer) {
  EXPECT_TRUE(system_verifies_server_chains());
  struct Case {
    const char* name;
    std::vector<std::string> chain;
  };
  const Case cases[] = {
      {"no certificate", {}},
      {"not DER", {"not a certificate"}},
      {"a truncated certificate", {std::string("\x30\x82\x01\x00\x30", 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify_server_chain(c.chain, "hub.example");
    ASSERT_FALSE(verified);
    EXPECT_NE(verified.error().text().find("hub.example"), std::string::npos)
        << verified.error().text();
  }
}

}  // namespace
}  // namespace kiv::platform
