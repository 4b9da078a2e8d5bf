#pragma once
// One table of hub addresses that the command line and the hub link must judge alike: what
// `kiv node pair` stores, the relay must connect to.

#include <string>
#include <string_view>

namespace kiv::cli::testing {

/// A hub address; "{port}" stands for the port of a test hub on this machine.
struct HubAddressCase {
  const char* address;
  bool pair_accepts;   // `kiv node pair` stores it
  bool relay_accepts;  // the relay connects to it (every address that pair stores, at least)
};

inline constexpr HubAddressCase kHubAddressCases[] = {
    {"wss://localhost:{port}/hub/acme/connect", true, true},
    {"ws://localhost:{port}/hub/a/connect", true, true},
    {"ws://LOCALHOST:{port}/hub/a/connect", true, true},  // host names ignore case
    {"ws://LocalHost:{port}/hub/a/connect", true, true},
    {"ws://127.0.0.1:{port}/hub/a/connect", true, true},
    {"ws://127.8.9.10:{port}/hub/a/connect", true, true},
    {"ws://[::1]:{port}/hub/a/connect", true, true},
    {"ws://[0:0:0:0:0:0:0:1]:{port}/hub/a/connect", true, true},
    // The path's form is the command's own rule; the relay takes any path.
    {"wss://localhost:{port}/hub/a/connect/", false, true},
    {"wss://localhost:{port}/hubs/a/connect", false, true},
    {"ws://hubhost/hub/a/connect", false, false},
    {"ws://127.0.0.1.evil.example/hub/x/connect", false, false},
    {"ws://localhost.evil.example/hub/x/connect", false, false},
    {"ws://127.0.0.1@evil.example/hub/x/connect", false, false},
    {"ws://user@127.0.0.1:{port}/hub/x/connect", false, false},
    {"wss://user:secret@localhost:{port}/hub/x/connect", false, false},
    {"ws://127.0.0.01:{port}/hub/a/connect", false, false},
    {"ws://%6Cocalhost:{port}/hub/a/connect", false, false},
    {"ws://127.0.0.1:99999/hub/a/connect", false, false},
    {"ws://127.0.0.1:0/hub/a/connect", false, false},
    {"WSS://hubhost/hub/a/connect", false, false},
    {"https://hubhost/hub/a/connect", false, false},
    {"wss:///hub/a/connect", false, false},
    {"hubhost/hub/a/connect", false, false},
};

/// The case's address with "{port}" replaced by `port`.
inline std::string hub_address(const HubAddressCase& c, unsigned port) {
  std::string address(c.address);
  constexpr std::string_view kPort = "{port}";
  if (const auto at = address.find(kPort); at != std::string::npos) {
    address.replace(at, kPort.size(), std::to_string(port));
  }
  return address;
}

}  // namespace kiv::cli::testing
