/*
 * Tests dispatch_hub_frame, which applies one parsed hub frame to a LinkState and a DispatchTarget
 * and returns an outcome only when the frame ends the session. A RecordingTarget captures every
 * effect the dispatcher asks for: logs, connection marks, sent messages, started requests and
 * stored pairings. The dispatch helper parses the frame text, runs it against a fresh recorder and
 * returns the outcome, the updated state and the recorder together, so each test only inspects
 * fields.
 */
#include "relay/src/dispatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/src/clock.hpp"
#include "relay/src/frame_values.hpp"

namespace kiv::relay {
namespace {

using nlohmann::json;
using Kind = SessionOutcome::Kind;

/// Records every effect that a frame has.
struct RecordingTarget : DispatchTarget {
  // Each entry joins level, message and the fields dumped as compact JSON, which is the text the
  // log expectations compare verbatim.
  std::vector<std::string> logs;  // "level msg fields"
  std::vector<std::string> connected;
  std::vector<json> sent;
  std::vector<RelayRequest> requests;
  std::vector<std::vector<std::string>> pairings;

  void log(std::string_view level, std::string_view message, json fields) override {
    logs.push_back(std::string(level) + " " + std::string(message) + " " + fields.dump());
  }
  void mark_connected(const std::string& node_id) override { connected.push_back(node_id); }
  // Sent messages are parsed back to JSON, so expectations compare values rather than key order or
  // spacing.
  void send(std::string message) override { sent.push_back(json::parse(message)); }
  void start_request(RelayRequest request) override { requests.push_back(std::move(request)); }
  void store_pairing(const std::string& hub_id, const std::string& node_id,
                     const std::string& node_token) override {
    pairings.push_back({hub_id, node_id, node_token});
  }
};

struct Dispatched {
  std::optional<SessionOutcome> outcome;
  LinkState state;
  RecordingTarget target;
};

// By default the state holds pairing code CODE and is not yet established, which is the state
// before the hub accepts the node.
Dispatched dispatch(const char* frame, LinkState state = {.credentials = Pairing{"CODE"}}) {
  // The state is moved into result before dispatch, so the state inspected afterwards is the very
  // object the dispatcher changed.
  Dispatched result{.outcome = std::nullopt, .state = std::move(state), .target = {}};
  result.outcome = dispatch_hub_frame(json::parse(frame), result.state, result.target);
  return result;
}

TEST(DispatchHubFrame, IgnoresFramesWithNothingToDo) {
  // Non-objects, an empty object, an event, a pong and an unknown key must each leave the outcome,
  // logs, sends, connection marks and established untouched.
  for (const char* frame : {"[]", "1", R"("x")", "{}", R"({"event":{"id":"1"}})",
                            R"({"pong":{"at":"1"}})", R"({"unknown":1})"}) {
    SCOPED_TRACE(frame);
    auto d = dispatch(frame);
    EXPECT_EQ(d.outcome, std::nullopt);
    EXPECT_TRUE(d.target.logs.empty() && d.target.sent.empty() && d.target.connected.empty());
    EXPECT_FALSE(d.state.established);
  }
}

TEST(DispatchHubFrame, PairedStoresSwitchesCredentialsAndConnects) {
  auto d = dispatch(R"({"paired":{"hubId":"h1","nodeId":"n1","nodeToken":"t1","status":"x"}})");
  EXPECT_EQ(d.outcome, std::nullopt);
  EXPECT_EQ(d.target.pairings, (std::vector<std::vector<std::string>>{{"h1", "n1", "t1"}}));
  EXPECT_EQ(d.state.credentials, NodeCredentials(Paired{"n1", "t1"}));
  EXPECT_TRUE(d.state.established);
  EXPECT_EQ(d.target.connected, std::vector<std::string>{"n1"});
  EXPECT_EQ(d.target.logs,
            std::vector<std::string>{R"(info paired with the hub {"hub_id":"h1","node_id":"n1"})"});

  // Without hubId the pairing is still stored and logged, with an empty string as the hub id.
  auto no_hub = dispatch(R"({"paired":{"nodeId":"n1","nodeToken":"t1"}})");
  EXPECT_EQ(no_hub.target.pairings, (std::vector<std::vector<std::string>>{{"", "n1", "t1"}}));
  EXPECT_EQ(no_hub.target.logs,
            std::vector<std::string>{R"(info paired with the hub {"hub_id":"","node_id":"n1"})"});
}

TEST(DispatchHubFrame, PairedWithoutCredentialsFailsEvenWhenEstablished) {
  // A missing token, an empty nodeId, a non-string nodeId and a non-object paired value each count
  // as having no credentials.
  for (const char* frame :
       {R"({"paired":{"hubId":"h","nodeId":"n"}})", R"({"paired":{"nodeToken":"t","nodeId":""}})",
        R"({"paired":{"nodeId":1,"nodeToken":"t"}})", R"({"paired":7})"}) {
    SCOPED_TRACE(frame);
    // established is true here to show the result is still Failed, not Dropped; the credentials
    // stay on the pairing code.
    auto d = dispatch(frame, {.credentials = Pairing{"C"}, .established = true});
    EXPECT_EQ(d.outcome,
              (SessionOutcome{Kind::kFailed, "the hub sent a paired frame without credentials"}));
    EXPECT_TRUE(d.target.pairings.empty());
    EXPECT_EQ(d.state.credentials, NodeCredentials(Pairing{"C"}));
  }
}

TEST(DispatchHubFrame, ConnectedWinsOverAPingInTheSameFrame) {
  // With both members in one frame, the frame is handled as connected, so no pong is sent.
  auto d = dispatch(R"({"ping":{"at":"5"},"connected":{"nodeId":"n9","hubId":"h"}})");
  EXPECT_EQ(d.outcome, std::nullopt);
  EXPECT_TRUE(d.state.established);
  EXPECT_EQ(d.target.connected, std::vector<std::string>{"n9"});
  EXPECT_TRUE(d.target.sent.empty());
  EXPECT_EQ(d.target.logs,
            std::vector<std::string>{R"(info connected to the hub {"node_id":"n9"})"});
}

TEST(DispatchHubFrame, PingAnswersAndMayChangeTheInterval) {
  struct Case {
    const char* frame;
    json pong;  // the pong object sent; null: "at" is the node's time
    std::int64_t interval;
  };
  // The cases trace the interval rules. 5000 is taken as a string or a number, while 0, -5 and
  // non-numeric values fall back to the default. A bad everyMs beats a valid every_ms, but
  // every_ms alone is honoured. 1 is raised to the minimum, and the int64 maximum is lowered to
  // the maximum.
  const Case cases[] = {
      {R"({"ping":{"at":"1700","everyMs":"5000"}})", {{"at", "1700"}}, 5000},
      {R"({"ping":{"at":1700,"everyMs":5000}})", {{"at", "1700"}}, 5000},
      {R"({"ping":{"at":"0"}})", json::object(), kDefaultPingIntervalMs},
      {R"({"ping":{"at":"1","everyMs":"0"}})", {{"at", "1"}}, kDefaultPingIntervalMs},
      {R"({"ping":{"at":"1","everyMs":-5}})", {{"at", "1"}}, kDefaultPingIntervalMs},
      {R"({"ping":{"at":"1","everyMs":"soon"}})", {{"at", "1"}}, kDefaultPingIntervalMs},
      {R"({"ping":{"at":"1","everyMs":"x","every_ms":5000}})",
       {{"at", "1"}},
       kDefaultPingIntervalMs},
      {R"({"ping":{"at":"1","every_ms":5000}})", {{"at", "1"}}, 5000},
      {R"({"ping":{"at":"1","everyMs":1}})", {{"at", "1"}}, kMinPingIntervalMs},
      {R"({"ping":{"at":"1","everyMs":"9223372036854775807"}})", {{"at", "1"}}, kMaxPingIntervalMs},
      {R"({"ping":{}})", nullptr, kDefaultPingIntervalMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::int64_t before = platform::unix_time_ms();
    auto d = dispatch(c.frame);
    EXPECT_EQ(d.outcome, std::nullopt);
    EXPECT_EQ(d.state.ping_interval_ms, c.interval);
    ASSERT_EQ(d.target.sent.size(), 1u);
    // When the ping has no at, the pong carries the node's own clock, so only a lower bound taken
    // before dispatch can be checked.
    if (c.pong.is_null()) {
      const std::int64_t at = std::stoll(d.target.sent[0]["pong"]["at"].get<std::string>());
      EXPECT_GE(at, before);
    } else {
      EXPECT_EQ(d.target.sent[0], json({{"pong", c.pong}}));
    }
  }
}

TEST(DispatchHubFrame, APingIntervalIsHeldToTheLeastTheRelayAllows) {
  struct Case {
    std::int64_t least;
    const char* frame;
    std::int64_t interval;
  };
  // min_ping_interval_ms raises the floor. With a least of 100, 150 stays 150 and 1 becomes 100,
  // and the maximum still applies. With the default least, 150 is raised to kMinPingIntervalMs.
  const Case cases[] = {
      {kMinPingIntervalMs, R"({"ping":{"everyMs":150}})", kMinPingIntervalMs},
      {100, R"({"ping":{"everyMs":150}})", 150},
      {100, R"({"ping":{"everyMs":1}})", 100},
      {100, R"({"ping":{"everyMs":"9223372036854775807"}})", kMaxPingIntervalMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.least << " " << c.frame);
    auto d = dispatch(c.frame, {.credentials = Pairing{"CODE"}, .min_ping_interval_ms = c.least});
    EXPECT_EQ(d.state.ping_interval_ms, c.interval);
  }
}

TEST(DispatchHubFrame, RequestsStartOrAreRefusedWithTheirId) {
  auto good = dispatch(R"({"request":{"id":"r1","method":"GET","path":"/healthz"}})");
  ASSERT_EQ(good.target.requests.size(), 1u);
  EXPECT_EQ(good.target.requests[0],
            (RelayRequest{.id = "r1", .method = "GET", .path = "/healthz"}));
  EXPECT_TRUE(good.target.sent.empty());

  // A request that fails to read but has an id is answered 400 under that id, and a warning naming
  // the bad field is logged.
  auto with_id = dispatch(R"({"request":{"id":"r2","bogus":1}})");
  EXPECT_TRUE(with_id.target.requests.empty());
  EXPECT_EQ(with_id.target.sent,
            std::vector<json>{json::parse(R"({"response":{"id":"r2","status":400}})")});
  ASSERT_EQ(with_id.target.logs.size(), 1u);
  EXPECT_EQ(
      with_id.target.logs[0].rfind("warn bad request frame {\"error\":\"unknown field `bogus`", 0),
      0u)
      << with_id.target.logs[0];

  // Without an id there is nothing to answer to, so only the warning is logged.
  auto without_id = dispatch(R"({"request":{"bogus":1}})");
  EXPECT_TRUE(without_id.target.sent.empty());
  EXPECT_EQ(without_id.target.logs.size(), 1u);
}

TEST(DispatchHubFrame, CloseEndsWithTheCodesOutcome) {
  struct Case {
    const char* frame;
    bool established;
    SessionOutcome expected;
  };
  // An out-of-range or negative code reads as 1000, as does a close with no code. Any code from 0
  // to 65535 is shown as sent. 4403 gives Refused.
  const Case cases[] = {
      {R"({"close":{"code":4403,"reason":"owner said so"}})",
       true,
       {Kind::kRefused, "the hub revoked this node (owner said so); pair it again"}},
      {R"({"close":{"code":"4408"}})",
       true,
       {Kind::kDropped, "the hub lost this node's heartbeat"}},
      {R"({"close":{"code":65536}})",
       false,
       {Kind::kFailed, "the hub closed the connection (1000)"}},
      {R"({"close":{"code":-1}})", false, {Kind::kFailed, "the hub closed the connection (1000)"}},
      // Any 16-bit code is shown as sent, even one that no WebSocket Close may carry.
      {R"({"close":{"code":0}})", false, {Kind::kFailed, "the hub closed the connection (0)"}},
      {R"({"close":{"code":65535}})",
       false,
       {Kind::kFailed, "the hub closed the connection (65535)"}},
      {R"({"close":{"code":4999}})",
       false,
       {Kind::kFailed, "the hub closed the connection (4999)"}},
      {R"({"close":{"code":1012}})",
       true,
       {Kind::kDropped, "another connection of this node replaced this one"}},
      {R"({"close":{}})", true, {Kind::kDropped, "the hub closed the connection (1000)"}},
      {R"({"close":{"code":1001,"reason":"restart"}})",
       false,
       {Kind::kFailed, "the hub closed the connection (1001: restart)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    auto d = dispatch(c.frame, {.credentials = Pairing{"C"}, .established = c.established});
    EXPECT_EQ(d.outcome, c.expected);
  }
}

}  // namespace
}  // namespace kiv::relay
