#include "cli/src/hub_address.hpp"

#include <gtest/gtest.h>

namespace kiv::cli {
namespace {

TEST(IsHubUrl, EncryptedAnywherePlainOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool hub;
  };
  const Case cases[] = {
      {"wss://hubhost/hub/acme/connect", true},
      {"ws://localhost:8080/hub/a/connect", true},
      {"ws://127.0.0.1/hub/a/connect", true},
      {"ws://127.0.0.1:9/hub/a/connect", true},
      {"ws://[::1]:9/hub/a/connect", true},
      {"ws://hubhost/hub/a/connect", false},
      {"ws://127.0.0.1.evil.example/hub/x/connect", false},
      {"ws://localhost.evil.example/hub/x/connect", false},
      {"ws://127.0.0.1@evil.example/hub/x/connect", false},
      {"ws://user@127.0.0.1/hub/x/connect", false},
      {"wss://hubhost/hub/a/connect/", false},
      {"WSS://hubhost/hub/a/connect", false},
      {"wss://hubhost/hubs/a/connect", false},
      {"https://hubhost/hub/a/connect", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_hub_url(c.url), c.hub);
  }
}

}  // namespace
}  // namespace kiv::cli
