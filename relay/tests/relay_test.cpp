// The hub link against a scripted hub on the loopback interface.
#include "relay/src/relay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/tests/env_override.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "relay/tests/relay_fixtures.hpp"
#include "relay/tests/test_certificates.hpp"
#include "relay/tests/test_hub.hpp"

namespace kiv::relay {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using proto::RelayState;
using namespace testing;

// The first scripted connection reads the hello, sends the issued credentials and drops. The
// second sends a connected frame with an empty node id, yet the status below reports node-7 from
// the pairing.
TEST(Relay, PairsThenReconnectsWithTheIssuedCredentials) {
  std::promise<json> hello;
  // Scripts run on the hub's side, so the hello comes back to the test thread through the promise.
  TestHub hub({[&](HubConnection& c) {
                 hello.set_value(open(c).value_or(json()));
                 c.send_text(
                     R"({"paired":{"hubId":"hub-1","nodeId":"node-7","nodeToken":"tok-7"}})");
                 c.drop();
               },
               [&](HubConnection& c) {
                 connect(c, "");
                 c.wait_until_closed();
               }});
  LogLines log;
  auto handler = std::make_shared<FakeHandler>();
  RelayHandle relay =
      spawn_relay(test_config(hub.url("/hub/acct/connect?v=1"), Pairing{"PAIR-1"}, log), handler);
  // Before any pairing, the status has no node id.
  EXPECT_EQ(relay.status()->get().node_id, "");

  EXPECT_EQ(
      hello.get_future().get(),
      json::parse(R"({"hello":{"os":"linux","arch":"x86_64","version":"0.1.0","name":"desk"}})"));
  EXPECT_EQ(log.wait_for("paired with the hub").at(0)["hub_id"], "hub-1");
  // The established link dropped: the first retry waits exactly the base delay.
  const auto lost = log.wait_for("hub connection lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0]["reason"], "the hub closed the connection");
  // 50 is backoff_base from test_config: the first retry after an established link gets no jitter.
  EXPECT_EQ(lost[0]["retry_ms"], 50);
  ASSERT_EQ(log.wait_for("connected to the hub").size(), 1u);
  auto connected = wait_for_state(relay, RelayState::kConnected);
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->node_id, "node-7");
  EXPECT_EQ(connected->last_error, "");
  {
    // The relay records pairings under mu from its own threads, so reading them takes the same
    // lock.
    std::lock_guard lock(handler->mu);
    EXPECT_EQ(handler->pairings,
              (std::vector<std::vector<std::string>>{{"hub-1", "node-7", "tok-7"}}));
  }

  // The first handshake carries the pair code and name. The second carries only the issued id and
  // token.
  const auto handshakes = hub.handshakes();
  ASSERT_EQ(handshakes.size(), 2u);
  EXPECT_EQ(handshakes[0].target, "/hub/acct/connect?v=1");
  EXPECT_EQ(handshakes[0].headers.at("x-kiv-node-pair"), "PAIR-1");
  EXPECT_EQ(handshakes[0].headers.at("x-kiv-node-name"), "desk");
  EXPECT_EQ(handshakes[0].headers.at("upgrade"), "websocket");
  EXPECT_EQ(handshakes[0].headers.count("authorization"), 0u);
  EXPECT_EQ(handshakes[0].headers.count("sec-websocket-extensions"), 0u);  // no compression
  EXPECT_EQ(handshakes[1].headers.count("x-kiv-node-pair"), 0u);
  EXPECT_EQ(handshakes[1].headers.at("x-kiv-node-id"), "node-7");
  EXPECT_EQ(handshakes[1].headers.at("authorization"), "Node tok-7");
}

// 401, 403 and 404 end the link as refused, and the reason is also logged. Other statuses, 402
// included, are retried. Each case gets its own hub and relay.
TEST(Relay, HandshakeStatusesRefuseOrRetry) {
  struct Case {
    unsigned status;
    RelayState state;
    std::string error;
  };
  const Case cases[] = {
      {401, RelayState::kRefused, "the hub refused the node (HTTP 401); pair it again"},
      {403, RelayState::kRefused, "the hub refused the node (HTTP 403); pair it again"},
      {404, RelayState::kRefused, "the hub refused the node (HTTP 404); pair it again"},
      {402, RelayState::kBackoff, "the hub answered HTTP 402"},
      {500, RelayState::kBackoff, "the hub answered HTTP 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TestHub hub({[&](HubConnection& h) {
      if (h.read_handshake()) h.decline(c.status);
    }});
    LogLines log;
    RelayHandle relay =
        spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
    auto status = wait_for_state(relay, c.state);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->last_error, c.error);
    if (c.state == RelayState::kRefused) {
      EXPECT_EQ(log.wait_for("hub refused the node").at(0)["reason"], c.error);
    } else {
      // Retried with the back-off: the first delay is the base, the second at most twice it.
      const auto lost = log.wait_for("hub connection lost", 2);
      ASSERT_EQ(lost.size(), 2u);
      EXPECT_EQ(lost[0]["retry_ms"], 50);
      EXPECT_GE(lost[1]["retry_ms"].get<int>(), 50);
      EXPECT_LT(lost[1]["retry_ms"].get<int>(), 100);
      // The hub must have seen both attempts.
      EXPECT_TRUE(hub.wait_for_connections(2, kDeadline));
    }
  }
}

/// How the link reports a Close whose code no Close may carry.
const std::string kBadCloseCode =
    "connection error: The WebSocket close frame reason code was invalid";

// Each case connects once, then ends the connection its own way. The second script stalls, so the
// retry never connects and the state shows the first connection's end.
TEST(Relay, ClosesFromTheHubEndTheConnectionByTheirCode) {
  struct Case {
    const char* name;
    std::function<void(HubConnection&)> close;
    RelayState state;
    std::string error;
  };
  // A text frame {"close":{"code":4408}} is worded like a Close with code 4408, and a Close
  // without a code reads as 1005. A plain drop has no code to show. Codes outside 1000 to 4999
  // give the WebSocket layer's error text held in kBadCloseCode instead of a worded close.
  const Case cases[] = {
      {"close with a reason", [](HubConnection& h) { h.close(1000, "bye"); }, RelayState::kBackoff,
       "the hub closed the connection (1000: bye)"},
      {"close without a code", [](HubConnection& h) { h.close(std::nullopt); },
       RelayState::kBackoff, "the hub closed the connection (1005)"},
      {"replaced", [](HubConnection& h) { h.close(1012, "x"); }, RelayState::kBackoff,
       "another connection of this node replaced this one"},
      {"revoked", [](HubConnection& h) { h.close(4403, "revoked"); }, RelayState::kRefused,
       "the hub revoked this node (revoked); pair it again"},
      {"close frame", [](HubConnection& h) { h.send_text(R"({"close":{"code":4408}})"); },
       RelayState::kBackoff, "the hub lost this node's heartbeat"},
      {"dropped", [](HubConnection& h) { h.drop(); }, RelayState::kBackoff,
       "the hub closed the connection"},
      // Codes that no Close may carry fail the connection, below 1000 and above 4999 alike.
      {"close with a code below the range", [](HubConnection& h) { h.close(999, "x"); },
       RelayState::kBackoff, kBadCloseCode},
      {"close with a code above the range", [](HubConnection& h) { h.close(5000, "x"); },
       RelayState::kBackoff, kBadCloseCode},
      {"close with the largest code", [](HubConnection& h) { h.close(65535); },
       RelayState::kBackoff, kBadCloseCode},
      {"close with the last private code", [](HubConnection& h) { h.close(4999, "x"); },
       RelayState::kBackoff, "the hub closed the connection (4999: x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHub hub({[&](HubConnection& h) {
                   connect(h);
                   c.close(h);
                   h.wait_until_closed();
                 },
                 [](HubConnection& h) { h.stall(); }});
    LogLines log;
    RelayHandle relay =
        spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
    // Confirms the link was up before the close, so every case ends an established connection.
    ASSERT_EQ(log.wait_for("connected to the hub").size(), 1u);
    auto status = wait_for_state(relay, c.state);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->last_error, c.error);
  }
}

// everyMs arrives as a decimal text, which json_i64 accepts, and the pong echoes "at" as the same
// string. After two intervals with no ping, the link backs off.
TEST(Relay, AnswersPingsAndNoticesASilentHub) {
  std::promise<std::optional<json>> pong;
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 h.send_text(R"({"ping":{"at":"77","everyMs":"200"}})");
                 pong.set_value(h.read_json());
                 h.wait_until_closed();  // says nothing more: the watchdog fires after 400 ms
               },
               [](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayHandle relay =
      spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
  EXPECT_EQ(pong.get_future().get(), json::parse(R"({"pong":{"at":"77"}})"));
  auto status = wait_for_state(relay, RelayState::kBackoff);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_error, "the hub went silent (no ping for two intervals)");
}

// The interval here is 400 ms, sent as a number, so the watchdog would fire after 800 ms. The hub
// keeps sending WebSocket Pings every 50 ms for 2.4 s, and the link must stay connected because
// those Pings count. Once they stop, the watchdog fires.
TEST(Relay, WebSocketPingsAloneKeepTheLinkAlive) {
  std::atomic<bool> keep_pinging{true};
  std::promise<void> pinged_for_long;
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 h.send_text(R"({"ping":{"at":"1","everyMs":400}})");
                 h.read_json();  // the pong
                 // WebSocket Pings only, for three times the watchdog's 800 ms.
                 const auto until = std::chrono::steady_clock::now() + 2400ms;
                 // The loop ends early if a ping cannot be sent.
                 while (std::chrono::steady_clock::now() < until && h.ping("p")) {
                   std::this_thread::sleep_for(50ms);
                 }
                 pinged_for_long.set_value();
                 h.wait_until_closed();
               },
               [](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayHandle relay =
      spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
  pinged_for_long.get_future().get();
  const auto status = relay.status()->get();
  EXPECT_EQ(status.state, RelayState::kConnected) << status.last_error;
  // Nothing but the connected line was logged meanwhile, so no drop and reconnect happened.
  EXPECT_TRUE(log.lines.get().size() == 1) << "only the connected line";
  auto silent = wait_for_state(relay, RelayState::kBackoff);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->last_error, "the hub went silent (no ping for two intervals)");
}

/// Sends `frames`, then a ping, and hands over every frame the node sent back.
std::vector<json> exchange(const std::vector<std::string>& frames, std::size_t answers,
                           const std::shared_ptr<FakeHandler>& handler,
                           const std::function<void(HubConnection&)>& before = nullptr) {
  // The script runs before, then sends the frames, and collects replies until answers have arrived
  // or a read fails. The promise hands the replies to the test thread.
  std::promise<std::vector<json>> received;
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 if (before) before(h);
                 for (const auto& frame : frames) h.send_text(frame);
                 std::vector<json> all;
                 while (all.size() < answers) {
                   auto answer = h.read_json();
                   if (!answer) break;
                   all.push_back(*answer);
                 }
                 received.set_value(all);
                 h.wait_until_closed();
               },
               [](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayHandle relay = spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), handler);
  auto all = received.get_future().get();
  // The link must still be connected, so no frame sent may have ended it.
  EXPECT_EQ(relay.status()->get().state, RelayState::kConnected);
  return all;
}

// The binary frame holding a valid ping, text that is not JSON, 200-deep nesting, a frame over 1
// MiB, unknown kinds and empty values are all ignored without closing the link. Only the last ping
// is answered, and its pong arriving first shows that none of the others drew a reply.
TEST(Relay, IgnoresJunkBinaryHugeAndDeepMessages) {
  const std::string deep = R"({"ping":)" + std::string(200, '[') + std::string(200, ']') + "}";
  const std::string huge = R"({"ping":{"at":"5","pad":")" + std::string(1 << 20, 'x') + "\"}}";
  auto answers = exchange(
      {"junk", "[1,", deep, huge, R"({"kind":"unknown"})", "[]", "{}", R"({"ping":{"at":"9"}})"}, 1,
      std::make_shared<FakeHandler>(),
      [](HubConnection& h) { h.send_binary(R"({"ping":{"at":"3"}})"); });
  EXPECT_EQ(answers, std::vector<json>{json::parse(R"({"pong":{"at":"9"}})")});
}

TEST(Relay, AnswersRelayedRequestsWithTheirIds) {
  auto handler = std::make_shared<FakeHandler>();
  // A status of 0 and a foreign id test how the relay treats a handler's answer.
  handler->status = 0;
  handler->id_override = "someone-else";
  auto answers = exchange({R"({"request":{"id":"r1","method":"GET","path":"/healthz"}})",
                           R"({"request":{"id":"r2","method":"GET","path":"/x","surprise":1}})"},
                          2, handler);
  ASSERT_EQ(answers.size(), 2u);
  // Answers are matched by id, so the test does not rely on their order.
  std::map<std::string, json> by_id;
  for (const auto& a : answers) by_id[a["response"]["id"]] = a["response"];
  // Status 0 goes out as 500, under the request's id; "R0VUIC9oZWFsdGh6" is "GET /healthz".
  EXPECT_EQ(by_id["r1"], json::parse(R"({"id":"r1","status":500,"body":"R0VUIC9oZWFsdGh6"})"));
  // The request with the unknown member "surprise" is answered 400 with no body.
  EXPECT_EQ(by_id["r2"], json::parse(R"({"id":"r2","status":400})"));
}

// Every /block request waits on the latch, so the first kMaxRequestsInFlight fill the limit and
// the 8 beyond it are answered 503 at once. Their ids, all at or above the limit, show which
// requests were turned away. Counting the latch down then lets the held requests finish with 200.
TEST(Relay, AnswersAFloodBeyondTheLimitWithUnavailable) {
  auto handler = std::make_shared<FakeHandler>();
  std::promise<std::vector<json>> busy;
  std::promise<std::vector<json>> served;
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 for (std::size_t i = 0; i < kMaxRequestsInFlight + 8; ++i) {
                   h.send_text(fmt::format(
                       R"({{"request":{{"id":"b{}","method":"GET","path":"/block"}}}})", i));
                 }
                 std::vector<json> first;
                 while (first.size() < 8) first.push_back(h.read_json().value_or(json()));
                 busy.set_value(first);
                 handler->release.count_down();
                 std::vector<json> rest;
                 while (rest.size() < kMaxRequestsInFlight)
                   rest.push_back(h.read_json().value_or(json()));
                 served.set_value(rest);
                 h.wait_until_closed();
               },
               [](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayHandle relay = spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), handler);
  for (const auto& answer : busy.get_future().get()) {
    SCOPED_TRACE(answer.dump());
    EXPECT_EQ(answer["response"]["status"], 503);
    const std::string id = answer["response"]["id"];
    // substr(1) drops the "b" prefix of the id.
    EXPECT_GE(std::stoi(id.substr(1)), static_cast<int>(kMaxRequestsInFlight));
  }
  for (const auto& answer : served.get_future().get()) {
    SCOPED_TRACE(answer.dump());
    EXPECT_EQ(answer["response"]["status"], 200);
  }
}

// The hub drops the connection while /slow runs, and that request's stop token must fire. After
// reconnecting, the first text the hub reads is the pong, so the late answer from the old
// connection never reaches the new one.
TEST(Relay, CancelsARequestWhenItsConnectionEnds) {
  auto handler = std::make_shared<FakeHandler>();
  std::promise<std::optional<std::string>> after_reconnect;
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 h.send_text(R"({"request":{"id":"s1","method":"GET","path":"/slow"}})");
                 // Waiting for the handler to start makes the drop land while the request is in
                 // flight.
                 handler->slow_started.wait_until([](int n) { return n == 1; });
                 h.drop();
               },
               [&](HubConnection& h) {
                 connect(h);
                 h.send_text(R"({"ping":{"at":"2"}})");
                 after_reconnect.set_value(h.read_text());  // the pong, not the slow answer
                 h.wait_until_closed();
               }});
  LogLines log;
  RelayHandle relay = spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), handler);
  EXPECT_TRUE(handler->slow_cancelled.wait_until([](int n) { return n == 1; }, {},
                                                 std::chrono::steady_clock::now() + kDeadline));
  EXPECT_EQ(after_reconnect.get_future().get(), R"({"pong":{"at":"2"}})");
}

/// Destroys the relay on another thread; whether that finished within `limit`.
bool stops_within(RelayHandle relay, std::chrono::seconds limit) {
  // The handle is moved into the task and is both stopped and destroyed there, so the whole
  // shutdown is timed.
  auto done = std::async(std::launch::async, [relay = std::move(relay)]() mutable {
    relay.stop();
    RelayHandle gone = std::move(relay);
  });
  return done.wait_for(limit) == std::future_status::ready;
}

// The hub accepts the TCP connection but never answers the handshake. Stopping must cut the
// handshake short within 10 s, leave the state at kConnecting and log nothing.
TEST(Relay, StopsPromptlyWhileTheHandshakeStalls) {
  TestHub hub({[](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayHandle relay =
      spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
  ASSERT_TRUE(hub.wait_for_connections(1, kDeadline));
  // The status is taken before the handle moves away, so it can still be read after the stop.
  const auto status = relay.status();
  // Well below the 20 s connection limit.
  EXPECT_TRUE(stops_within(std::move(relay), 10s));
  EXPECT_EQ(status->get().state, RelayState::kConnecting);
  EXPECT_TRUE(log.lines.get().empty());
}

// Stopping sends a Close without a code, which the hub reads as 0. Stopping publishes no new
// state, so the status still says connected.
TEST(Relay, StopsAConnectedLinkWithACloseFrame) {
  std::promise<std::uint16_t> close_code;
  TestHub hub({[&](HubConnection& h) {
    connect(h);
    close_code.set_value(h.wait_until_closed());
  }});
  LogLines log;
  RelayHandle relay =
      spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
  ASSERT_TRUE(wait_for_state(relay, RelayState::kConnected));
  const auto status = relay.status();
  EXPECT_TRUE(stops_within(std::move(relay), 10s));
  EXPECT_EQ(close_code.get_future().get(), 0);  // a Close without a code
  EXPECT_EQ(status->get().state, RelayState::kConnected);
}

// A name with a line feed cannot be sent as a header, so the relay refuses before opening any
// connection; no connection arrives within 200 ms.
TEST(Relay, RefusesANameThatAHeaderCannotCarryBeforeConnecting) {
  TestHub hub({[](HubConnection& h) { connect(h); }});
  LogLines log;
  RelayConfig config = test_config(hub.url(), Pairing{"C"}, log);
  config.name = "two\nlines";
  RelayHandle relay = spawn_relay(std::move(config), std::make_shared<FakeHandler>());
  auto status = wait_for_state(relay, RelayState::kRefused);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_error, "header x-kiv-node-name has characters that cannot be sent");
  EXPECT_FALSE(hub.wait_for_connections(1, 200ms));
}

// Ten /big answers of 1 MiB each, before encoding, fill the socket buffers while the hub reads
// nothing. With a 500 ms write limit, the stalled write ends the connection with a "cannot write
// to the hub: " error.
TEST(Relay, GivesUpOnAHubThatStopsReading) {
  auto handler = std::make_shared<FakeHandler>();
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 // About 14 MB of answers: more than the sockets hold, yet under
                 // kMaxQueuedBytes even when all of them wait at once.
                 for (int i = 0; i < 10; ++i) {
                   h.send_text(fmt::format(
                       R"({{"request":{{"id":"g{}","method":"GET","path":"/big"}}}})", i));
                 }
                 h.stall();
               },
               [](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayConfig config = test_config(hub.url(), Paired{"n", "t"}, log);
  config.write_limit = 500ms;
  RelayHandle relay = spawn_relay(std::move(config), handler);
  auto status = wait_for_state(relay, RelayState::kBackoff);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_error.rfind("cannot write to the hub: ", 0), 0u) << status->last_error;
}

// Here the byte bound on queued answers trips, and the reason still says too many frames, well
// before test_config's 20 s write limit would act.
TEST(Relay, EndsTheConnectionWhenTheAnswersWaitingForTheHubPassTheByteBound) {
  auto handler = std::make_shared<FakeHandler>();
  TestHub hub({[&](HubConnection& h) {
                 connect(h);
                 // Far fewer answers than kMaxQueuedFrames, but each about 1.4 MB: 45 MB in all.
                 for (std::size_t i = 0; i < kMaxRequestsInFlight; ++i) {
                   h.send_text(fmt::format(
                       R"({{"request":{{"id":"q{}","method":"GET","path":"/big"}}}})", i));
                 }
                 h.stall();
               },
               [](HubConnection& h) { h.stall(); }});
  LogLines log;
  RelayHandle relay = spawn_relay(test_config(hub.url(), Paired{"n", "t"}, log), handler);
  // Long before the 20 s write limit.
  const auto lost = log.wait_for("hub connection lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0]["reason"], "too many frames waiting for the hub");
}

// Each burst sends 1000 Pings with 125-byte payloads, the most a WebSocket control frame may
// carry, until a burst fails. Because the hub never reads, the Pongs back up until the 1 s write
// limit ends the connection. The second script then answers with node-again, showing that the link
// reconnects.
TEST(Relay, GivesUpOnAHubThatFloodsPingsWithoutReadingThePongs) {
  TestHub hub({[](HubConnection& h) {
                 connect(h);
                 // The heartbeat frames are 20 minutes apart: only the write limit can notice.
                 h.send_text(R"({"ping":{"at":"1","everyMs":"600000"}})");
                 const std::string payload(125, 'p');
                 while (h.ping_burst(payload, 1000)) {
                 }
               },
               [](HubConnection& h) {
                 connect(h, "node-again");
                 h.wait_until_closed();
               }});
  LogLines log;
  RelayConfig config = test_config(hub.url(), Paired{"n", "t"}, log);
  config.write_limit = 1s;
  RelayHandle relay = spawn_relay(std::move(config), std::make_shared<FakeHandler>());
  // The Pongs fill the sockets' buffers first: a second here, some ten under wine.
  const auto lost = log.wait_for("hub connection lost", 1, 3 * kDeadline);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0]["reason"], "cannot write to the hub: the hub took no data for 1000 ms");
  // The link comes back by its back-off.
  const auto again =
      relay.status()->wait_until([](const RelayLinkStatus& s) { return s.node_id == "node-again"; },
                                 {}, std::chrono::steady_clock::now() + kDeadline);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state, RelayState::kConnected);
}

// Test certificates are made in a scratch directory, and SSL_CERT_FILE is pointed at their CA. The
// same hub is then reached by the name the certificate covers and by an address it does not cover.
// The address fails with "cannot reach the hub: ".
TEST(Relay, VerifiesTheHubsCertificateAndName) {
  platform::ScratchDir dir;
  auto certs = testing::make_test_certificates(dir.path);
  ASSERT_TRUE(certs);
  platform::EnvOverride trust;
  trust.set("SSL_CERT_FILE", certs->ca_file);
  TestHub hub({[](HubConnection& h) {
                connect(h, "tls-node");
                h.wait_until_closed();
              }},
              TestHub::Tls{certs->cert_file, certs->key_file});

  struct Case {
    std::string url;
    RelayState state;
  };
  const Case cases[] = {
      {fmt::format("wss://localhost:{}/c", hub.port()), RelayState::kConnected},
      // The certificate names localhost only, not the address.
      {fmt::format("wss://127.0.0.1:{}/c", hub.port()), RelayState::kBackoff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    LogLines log;
    RelayHandle relay =
        spawn_relay(test_config(c.url, Paired{"n", "t"}, log), std::make_shared<FakeHandler>());
    auto status = wait_for_state(relay, c.state);
    ASSERT_TRUE(status);
    if (c.state == RelayState::kBackoff) {
      EXPECT_EQ(status->last_error.rfind("cannot reach the hub: ", 0), 0u) << status->last_error;
    } else {
      EXPECT_EQ(status->node_id, "tls-node");
    }
  }
}

// The hub's certificate is signed by a CA outside the trusted set, so the link backs off instead
// of connecting.
TEST(Relay, DistrustsAHubWhoseCertificateIsNotInTheTrustedSet) {
  platform::ScratchDir dir;
  auto certs = testing::make_test_certificates(dir.path);
  ASSERT_TRUE(certs);
  platform::ScratchDir other_dir;
  auto other = testing::make_test_certificates(other_dir.path);
  ASSERT_TRUE(other);
  platform::EnvOverride trust;
  trust.set("SSL_CERT_FILE", other->ca_file);  // another CA only
  TestHub hub({[](HubConnection& h) { connect(h); }},
              TestHub::Tls{certs->cert_file, certs->key_file});
  LogLines log;
  RelayHandle relay = spawn_relay(
      test_config(fmt::format("wss://localhost:{}/c", hub.port()), Paired{"n", "t"}, log),
      std::make_shared<FakeHandler>());
  auto status = wait_for_state(relay, RelayState::kBackoff);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->last_error.rfind("cannot reach the hub: ", 0), 0u) << status->last_error;
}

}  // namespace
}  // namespace kiv::relay
