#pragma once
// What the tests of the hub link share: a request handler, the relay's log lines, a
// configuration for a test hub, and the openings of hub scripts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "relay/src/relay.hpp"
#include "relay/tests/test_hub.hpp"

namespace kiv::relay::testing {

using namespace std::chrono_literals;
using nlohmann::json;
using proto::RelayState;

inline constexpr auto kDeadline = std::chrono::seconds(20);

/// Answers "/slow" only when cancelled, "/block" once released, "/big" with 1 MiB, anything
/// else with 200 and the path; records pairings.
struct FakeHandler : RelayHandler {
  std::mutex mu;
  std::vector<std::vector<std::string>> pairings;
  base::Watch<int> slow_started{0};
  base::Watch<int> slow_cancelled{0};
  std::latch release{1};
  std::int32_t status = 200;
  std::string id_override;

  RelayResponse handle(RelayRequest request, std::stop_token cancel) override {
    if (request.path == "/slow") {
      slow_started.modify([](int& n) { ++n; });
      std::mutex wait_mu;
      std::condition_variable_any woken;
      std::unique_lock lock(wait_mu);
      woken.wait(lock, cancel, [] { return false; });
      slow_cancelled.modify([](int& n) { ++n; });
      return {.status = 200, .body = "late"};
    }
    if (request.path == "/block") release.wait();
    if (request.path == "/big") return {.status = 200, .body = std::string(1 << 20, 'b')};
    return {.id = id_override, .status = status, .body = request.method + " " + request.path};
  }

  void paired(const std::string& hub_id, const std::string& node_id,
              const std::string& node_token) override {
    std::lock_guard lock(mu);
    pairings.push_back({hub_id, node_id, node_token});
  }
};

/// The relay's log lines, parsed.
struct LogLines {
  base::Watch<std::vector<json>> lines;
  log::LogSink sink() {
    return [this](std::string_view line) {
      lines.modify([&](std::vector<json>& all) { all.push_back(json::parse(line)); });
    };
  }
  /// Waits until `count` lines with message `msg` were logged (at most `limit`); gives them.
  std::vector<json> wait_for(const std::string& msg, std::size_t count = 1,
                             std::chrono::seconds limit = kDeadline) {
    std::vector<json> found;
    lines.wait_until(
        [&](const std::vector<json>& all) {
          found.clear();
          for (const auto& line : all) {
            if (line.value("msg", "") == msg) found.push_back(line);
          }
          return found.size() >= count;
        },
        {}, std::chrono::steady_clock::now() + limit);
    return found;
  }
};

inline RelayConfig test_config(const std::string& url, NodeCredentials credentials, LogLines& log) {
  return RelayConfig{.hub_url = url,
                     .os = "linux",
                     .arch = "x86_64",
                     .version = "0.1.0",
                     .name = "desk",
                     .providers = {},
                     .credentials = std::move(credentials),
                     .backoff_base = 50ms,
                     .backoff_max = 200ms,
                     .log_sink = log.sink(),
                     .connect_limit = 20s,
                     .write_limit = 20s,
                     .min_ping_interval = 100ms};
}

inline std::optional<RelayLinkStatus> wait_for_state(const RelayHandle& relay, RelayState state) {
  return relay.status()->wait_until([&](const RelayLinkStatus& s) { return s.state == state; }, {},
                                    std::chrono::steady_clock::now() + kDeadline);
}

/// The opening every accepting script shares: handshake, accept, the hello frame.
inline std::optional<json> open(HubConnection& hub) {
  if (!hub.read_handshake() || !hub.accept()) return std::nullopt;
  return hub.read_json();
}

inline void connect(HubConnection& hub, const std::string& node_id = "node-1") {
  if (open(hub)) hub.send_text(json{{"connected", {{"nodeId", node_id}}}}.dump());
}

}  // namespace kiv::relay::testing
