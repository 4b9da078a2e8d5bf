// The daemon's side of the hub link: relayed routes, storing a pairing, and a daemon that pairs
// with a scripted hub and answers it.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "daemon/src/relay.hpp"
#include "daemon/src/relay_handler.hpp"
#include "daemon/src/relay_routes.hpp"
#include "daemon/src/status.hpp"
#include "daemon/tests/daemon_fixture.hpp"
#include "proto/src/json_form.hpp"
#include "relay/tests/test_hub.hpp"

namespace kiv::daemon::testing {
namespace {

using nlohmann::json;
using relay::testing::HubConnection;
using relay::testing::TestHub;

// The id is r- plus the path, so each answer can be matched to the case it came from.
relay::RelayRequest request(std::string method, std::string path) {
  return relay::RelayRequest{
      .id = "r-" + path, .method = std::move(method), .path = std::move(path)};
}

using RelayRoutes = DaemonTest;

TEST_F(RelayRoutes, AnswersByPathFirstThenMethod) {
  struct Case {
    const char* method;
    const char* path;
    std::int32_t status;
    std::string body;
  };
  // Paths match exactly and case-sensitively; a query is dropped before matching and from the
  // not_found message, and a trailing slash makes another path; a known path with a wrong method,
  // even lowercase get, gives 405 with no message.
  const Case cases[] = {
      {"GET", "/healthz", 200, R"({"module":"harness/demon","ok":true,"version":"0.1.0"})"},
      {"GET", "/healthz?x=1", 200, R"({"module":"harness/demon","ok":true,"version":"0.1.0"})"},
      {"GET", "/healthz/", 404,
       R"({"code":"not_found","message":"no route /healthz/","module":"harness/demon"})"},
      {"GET", "/V1/STATUS", 404,
       R"({"code":"not_found","message":"no route /V1/STATUS","module":"harness/demon"})"},
      {"POST", "/nothing?a=b", 404,
       R"({"code":"not_found","message":"no route /nothing","module":"harness/demon"})"},
      {"POST", "/v1/status", 405, R"({"code":"method_not_allowed","module":"harness/demon"})"},
      {"get", "/healthz", 405, R"({"code":"method_not_allowed","module":"harness/demon"})"},
      {"DELETE", "/v1/terms", 405, R"({"code":"method_not_allowed","module":"harness/demon"})"},
      {"GET", "/v1/terms", 200, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto answer = route_relayed_request(state(), request(c.method, c.path));
    EXPECT_EQ(answer.id, std::string("r-") + c.path);
    EXPECT_EQ(answer.status, c.status);
    // Every answer, error or not, carries a single JSON content-type header.
    EXPECT_EQ(answer.headers, (relay::Headers{{"content-type", "application/json"}}));
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST_F(RelayRoutes, StatusIsTheDaemonsStatusDocumentWithSortedKeys) {
  const auto answer = route_relayed_request(state(), request("GET", "/v1/status"));
  ASSERT_EQ(answer.status, 200);
  const auto doc = json::parse(answer.body);
  // The body equals the dump of its own parse, so it is already compact with keys in byte order.
  EXPECT_EQ(answer.body, doc.dump());  // compact, keys in byte order
  EXPECT_EQ(doc, *proto::to_value(daemon_status(state())));
  // This daemon has no pairing, so its relay state is RELAY_STATE_UNPAIRED.
  EXPECT_EQ(doc["relay"]["state"], "RELAY_STATE_UNPAIRED");
}

TEST(DemonRelayHandler, AnswersUnavailableOnceTheDaemonIsGone) {
  // The handler has no daemon to reach, so handle answers 503 unavailable under the request's id.
  DemonRelayHandler handler("/nonexistent/node.json", {}, std::weak_ptr<Daemon>());
  const auto answer = handler.handle(request("GET", "/healthz"), {});
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.id, "r-/healthz");
  EXPECT_EQ(answer.body, R"({"code":"unavailable","module":"harness/demon"})");
}

// paired rewrites node.json only while the file still holds the hub URL and pair code the handler
// was built with.
TEST(DemonRelayHandler, StoresAPairingOnlyOverTheFileItStartedFrom) {
  const relay::NodeFile pending{.hub_url = "wss://hub/c", .pair_code = "CODE", .name = "desk"};
  struct Case {
    const char* name;
    std::optional<relay::NodeFile> before;  // none: no file
    std::string junk;                       // written instead when not empty
    bool saved;
  };
  relay::NodeFile newer = pending;
  newer.pair_code = "NEWER";
  relay::NodeFile other_hub = pending;
  other_hub.hub_url = "wss://other/c";
  // Only the unchanged case saves; a newer code, another hub, a missing file and unreadable JSON
  // each leave the file as it was and log paired_not_saved.
  const Case cases[] = {
      {"unchanged", pending, "", true},
      {"paired again with a newer code", newer, "", false},
      {"paired with another hub", other_hub, "", false},
      {"unpaired", std::nullopt, "", false},
      {"unreadable", std::nullopt, "{not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    LogCapture logs;
    const auto path = home.file("node.json").string();
    fs::create_directories(home.home().path);
    if (c.before) {
      ASSERT_TRUE(relay::write_node_file(*c.before, path));
    }
    if (!c.junk.empty()) std::ofstream(path) << c.junk;
    // Empty when there is no file, so afterwards a missing file must still be missing or empty.
    const auto before_text = fs::exists(path) ? platform::read_file(path).value() : "";

    DemonRelayHandler handler(path, {pending.hub_url, pending.pair_code}, std::weak_ptr<Daemon>());
    handler.paired("hub-1", "node-1", "token-1");

    if (c.saved) {
      // The saved file keeps the name, gains the hub id, node id and node token, and loses the
      // pair code.
      relay::NodeFile expected = pending;
      expected.hub_id = "hub-1";
      expected.node_id = "node-1";
      expected.node_token = "token-1";
      expected.pair_code = "";
      EXPECT_EQ(relay::read_node_file(path), expected);
      auto line = logs.wait_for("paired");
      ASSERT_TRUE(line);
      EXPECT_EQ((*line)["hub"], "hub-1");
      EXPECT_EQ((*line)["node"], "node-1");
    } else {
      EXPECT_EQ(fs::exists(path) ? platform::read_file(path).value() : "", before_text);
      EXPECT_TRUE(logs.wait_for("paired_not_saved"));
    }
  }
}

// The relay starts only for a hub URL with either a pair code or both a node id and a token;
// whether it started is read from the relay state.
TEST(StartRelay, StartsOnlyForAHubWithCredentials) {
  struct Case {
    const char* name;
    std::optional<relay::NodeFile> file;
    bool started;
    std::string node_id;  // of the first status value
  };
  const Case cases[] = {
      {"no file", std::nullopt, false, ""},
      {"no hub", relay::NodeFile{.node_id = "n", .node_token = "t"}, false, ""},
      {"hub without credentials", relay::NodeFile{.hub_url = "ws://127.0.0.1:1/c"}, false, ""},
      {"pending", relay::NodeFile{.hub_url = "ws://127.0.0.1:1/c", .pair_code = "C"}, true, ""},
      {"id without token pairs with the code",
       relay::NodeFile{.hub_url = "ws://127.0.0.1:1/c", .node_id = "n", .pair_code = "C"}, true,
       ""},
      {"paired",
       relay::NodeFile{.hub_url = "ws://127.0.0.1:1/c", .node_id = "n", .node_token = "t"}, true,
       "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::create_directories(home.home().path);
    if (c.file) {
      // Each file is given the name desk and written where ipc::node_file_path says, under the
      // home.
      auto file = *c.file;
      file.name = "desk";
      ASSERT_TRUE(relay::write_node_file(file, ipc::node_file_path(home.home())));
    }
    LogCapture logs;
    InProcessDaemon daemon{home};
    auto status = relay_status(*daemon.daemon());
    if (c.started) {
      EXPECT_NE(status.state, proto::RelayState::kUnpaired);
      EXPECT_EQ(status.hub_url, "ws://127.0.0.1:1/c");
      // A paired file's node id shows up in the first status; a pending one has no node id yet,
      // even with an id but no token.
      EXPECT_EQ(status.node_id, c.node_id);
    } else {
      EXPECT_EQ(status.state, proto::RelayState::kUnpaired);
    }
  }
}

// The scripted hub takes two connections in turn: the first pairs the node, sends two requests and
// drops after reading two answers; the second reads a hello, reports the node connected and waits
// for the link to close.
TEST(DaemonWithHub, PairsAnswersAndReconnectsWithTheStoredCredentials) {
  std::promise<std::vector<json>> answers;
  TestHub hub({[&](HubConnection& h) {
                 // A script that sees no handshake, or cannot accept, ends without answering.
                 if (!h.read_handshake() || !h.accept()) return;
                 h.read_json();  // hello
                 h.send_text(
                     R"({"paired":{"hubId":"hub-9","nodeId":"node-9","nodeToken":"tok-9"}})");
                 h.send_text(R"({"request":{"id":"a","method":"GET","path":"/healthz"}})");
                 h.send_text(R"({"request":{"id":"b","method":"GET","path":"/v1/status"}})");
                 std::vector<json> got;
                 // A missing answer is stored as null JSON, so the promise is still fulfilled and
                 // the test goes on.
                 for (int i = 0; i < 2; ++i) got.push_back(h.read_json().value_or(json()));
                 answers.set_value(got);
                 h.drop();
               },
               [](HubConnection& h) {
                 if (!h.read_handshake() || !h.accept()) return;
                 h.read_json();
                 h.send_text(R"({"connected":{"nodeId":"node-9"}})");
                 h.wait_until_closed();
               }});
  TempHome home;
  fs::create_directories(home.home().path);
  const auto path = ipc::node_file_path(home.home());
  ASSERT_TRUE(
      relay::write_node_file({.hub_url = hub.url(), .pair_code = "PAIR", .name = "desk"}, path));
  LogCapture logs;
  InProcessDaemon daemon{home};

  std::map<std::string, json> by_id;
  // The answers may come in either order, so they are keyed by the id in each response.
  for (const auto& frame : answers.get_future().get())
    by_id[frame["response"]["id"]] = frame["response"];
  EXPECT_EQ(by_id["a"]["status"], 200);
  EXPECT_EQ(by_id["b"]["status"], 200);
  EXPECT_TRUE(logs.wait_for("paired"));
  // The stored file now holds the credentials from the hub's paired message and no pair code.
  EXPECT_EQ(relay::read_node_file(path), (relay::NodeFile{.hub_url = hub.url(),
                                                          .hub_id = "hub-9",
                                                          .node_id = "node-9",
                                                          .node_token = "tok-9",
                                                          .pair_code = "",
                                                          .name = "desk"}));

  // The hub dropped the first link, so the daemon has to connect a second time within 20 seconds.
  ASSERT_TRUE(hub.wait_for_connections(2, 20s));
  // The link's own lines join the daemon's log instead of going around it.
  EXPECT_TRUE(eventually([&] {
    return std::ranges::any_of(logs.lines(), [](const json& line) {
      return line.value("module", "") == "harness/relay" &&
             line.value("msg", "") == "hub connection lost";
    });
  }));
  // The daemon counts as back once its relay state is connected and the hub has seen both
  // handshakes.
  ASSERT_TRUE(eventually([&] {
    const auto status = relay_status(*daemon.daemon());
    return status.state == proto::RelayState::kConnected && hub.handshakes().size() == 2;
  }));
  const auto handshakes = hub.handshakes();
  // The second handshake identifies the node with the stored token and node id headers, not with
  // the pair code.
  EXPECT_EQ(handshakes[1].headers.at("authorization"), "Node tok-9");
  EXPECT_EQ(handshakes[1].headers.at("x-kiv-node-id"), "node-9");
  EXPECT_EQ(relay_status(*daemon.daemon()).node_id, "node-9");
}

}  // namespace
}  // namespace kiv::daemon::testing
