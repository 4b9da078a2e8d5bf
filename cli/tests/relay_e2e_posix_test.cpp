// A real background daemon whose relay talks to a scripted hub: `kiv node pair` pairs it,
// and `kiv node status` and `kiv daemon status` show each state of the link.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/tests/term_sandbox.hpp"
#include "relay/src/node_file.hpp"
#include "relay/tests/test_hub.hpp"

namespace kiv::cli {
namespace {

using nlohmann::json;
using relay::testing::HubConnection;
using relay::testing::HubScript;
using relay::testing::TestHub;

// The path the node is sent to on the hub; the first test checks that the recorded handshake
// target is exactly this path.
constexpr const char* kHubPath = "/hub/acct/connect";

/// The value of row `label` in plain `kiv node status` output; none when no row has it.
std::optional<std::string> row(const std::string& out, const std::string& label) {
  // Only lines that begin with two blanks, the label and one more blank match, so each label is
  // compared whole and not as the start of a longer word.
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  " + label + " ")) continue;
    // The value begins at the first non-blank after the two-blank indent and the label. For "
    // relay       connected", the label is 5 long, so the search starts at 7 and yields
    // "connected". For "  last error  " no non-blank follows, so the value is the empty string.
    const auto value = line.find_first_not_of(' ', label.size() + 2);
    return value == std::string::npos ? "" : line.substr(value);
  }
  // An absent row gives nullopt, and comparing nullopt with a string in the tests is simply false.
  return std::nullopt;
}

/// Runs `kiv node status` until `done` holds for its output; the last run.
ProcessRun wait_for_status(TermSandbox& box, const std::function<bool(const std::string&)>& done) {
  // When `done` never holds, the last run is still returned, so the caller's expectation prints
  // the final output.
  const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
  ProcessRun run;
  while (std::chrono::steady_clock::now() < deadline) {
    run = box.kiv({"node", "status"});
    // A failing run never counts as done, even when its text would match.
    if (run.status == 0 && done(run.out)) break;
    std::this_thread::sleep_for(50ms);
  }
  return run;
}

ProcessRun wait_for_relay_word(TermSandbox& box, const std::string& word) {
  // A missing relay row never equals `word`, so polling goes on until it appears or the deadline
  // passes.
  return wait_for_status(box, [&](const std::string& out) { return row(out, "relay") == word; });
}

// Accepts the node, pairs it on its hello, and keeps the link until the node ends it.
void pair_on_hello(HubConnection& h) {
  // If the handshake cannot be read or accepted, the script returns without pairing the node.
  if (!h.read_handshake() || !h.accept()) return;
  // The node's first message is read and dropped; its content is not checked.
  h.read_json();  // hello
  // The node id returns in the status rows, and the token is later found stored in node.json.
  h.send_text(R"({"paired":{"hubId":"hub-e2e","nodeId":"node-e2e","nodeToken":"tok-e2e"}})");
  // Holding the connection keeps the relay connected until the node closes it or the hub is
  // stopped.
  h.wait_until_closed();
}

json status_document(TermSandbox& box) {
  // A nonzero exit is reported with its stderr, and the output is still parsed.
  const ProcessRun run = box.kiv({"--json", "node", "status"});
  EXPECT_EQ(run.status, 0) << run.err;
  return json::parse(run.out, nullptr, false);
}

TEST(NodeRelay, PairedByItsCodeTheNodeConnectsAndReconnectsWhenTheHubGoes) {
  TestHub hub({pair_on_hello});
  TermSandbox box;
  const std::string hub_url = hub.url(kHubPath);
  // Pairing from the command line with a code and a hub URL also starts the daemon, as its output
  // line states.
  const ProcessRun pair = box.kiv({"node", "pair", "PAIR-E2E", "--hub", hub_url});
  ASSERT_EQ(pair.status, 0) << pair.err;
  EXPECT_NE(pair.out.find("daemon started: it pairs with the hub now"), std::string::npos)
      << pair.out;

  // The node row comes from node.json, which the relay rewrites once the hub has paired it.
  ProcessRun connected = wait_for_status(box, [](const std::string& out) {
    // Both rows must match, because the relay can report connected before node.json holds the node
    // id.
    return row(out, "relay") == "connected" && row(out, "node") == "node-e2e";
  });
  // Labels are padded to a 10-character column plus two blanks. "last error" fills the column
  // exactly, and its row is present with an empty value when there is no error.
  EXPECT_EQ(connected.out, "  hub         " + hub_url +
                               "\n"
                               "  node        node-e2e\n"
                               "  relay       connected\n"
                               "  last error  \n");
  const json document = status_document(box);
  EXPECT_EQ(document["configured"], true);
  EXPECT_EQ(document["hub"], hub_url);
  EXPECT_EQ(document["relay"]["state"], "RELAY_STATE_CONNECTED") << document.dump();
  EXPECT_EQ(document["relay"]["hubUrl"], hub_url);
  // Exactly one handshake: the node connected once, and the pair code travelled in the
  // x-kiv-node-pair header.
  ASSERT_EQ(hub.handshakes().size(), 1u);
  EXPECT_EQ(hub.handshakes()[0].target, kHubPath);
  EXPECT_EQ(hub.handshakes()[0].headers.at("x-kiv-node-pair"), "PAIR-E2E");

  // Stopping the hub drops the link. The relay then reports reconnecting with a non-empty last
  // error, and the node id stays because it is read from node.json.
  hub.stop();
  const ProcessRun reconnecting = wait_for_relay_word(box, "reconnecting");
  EXPECT_EQ(row(reconnecting.out, "relay"), "reconnecting") << reconnecting.out;
  EXPECT_NE(row(reconnecting.out, "last error").value_or(""), "") << reconnecting.out;
  EXPECT_EQ(row(reconnecting.out, "node"), "node-e2e");
}

TEST(NodeRelay, DaemonStatusShowsTheLinkToThePairedHub) {
  TestHub hub({pair_on_hello});
  TermSandbox box;
  ASSERT_TRUE(platform::create_dirs(box.home()));
  // Here node.json is written before the daemon starts, so starting the daemon alone makes the
  // relay pair, without `kiv node pair`.
  ASSERT_TRUE(relay::write_node_file({.hub_url = hub.url(), .pair_code = "PAIR-E2E", .name = "e2e"},
                                     box.home() + "/node.json"));
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);

  json relay_doc;
  const auto deadline = std::chrono::steady_clock::now() + kConsoleDeadline;
  while (std::chrono::steady_clock::now() < deadline) {
    const ProcessRun run = box.kiv({"--json", "daemon", "status"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The relay object is taken from each daemon status document and polled until its state is
    // connected.
    relay_doc = json::parse(run.out).value("relay", json());
    if (relay_doc.value("state", "") == "RELAY_STATE_CONNECTED") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(relay_doc.value("state", ""), "RELAY_STATE_CONNECTED") << relay_doc.dump();
  EXPECT_EQ(relay_doc.value("hubUrl", ""), hub.url());
  EXPECT_EQ(relay_doc.value("nodeId", ""), "node-e2e");

  const ProcessRun plain = box.kiv({"daemon", "status"});
  EXPECT_NE(plain.out.find("connected"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find(hub.url()), std::string::npos) << plain.out;

  EXPECT_EQ(box.kiv({"daemon", "stop"}).status, 0);
  // After the daemon stops, node.json holds the token from the hub's paired reply and the pair
  // code is emptied.
  const auto stored = relay::read_node_file(box.home() + "/node.json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->node_token, "tok-e2e");
  EXPECT_EQ(stored->pair_code, "");
  // One handshake over the daemon's whole life: it neither reconnected nor paired twice.
  ASSERT_EQ(hub.handshakes().size(), 1u);
  EXPECT_EQ(hub.handshakes()[0].headers.at("x-kiv-node-pair"), "PAIR-E2E");
}

TEST(NodeRelay, StatusShowsTheStateTheHubLeavesTheLinkIn) {
  struct Case {
    const char* name;
    HubScript script;
    std::string word;
    std::string state;
    std::string last_error;
  };
  // Each case gives a hub script and the plain word, JSON state and last-error text that status
  // should show for it.
  const Case cases[] = {
      {"a hub that never answers the handshake",
       [](HubConnection& h) {
         // The handshake is read but never answered, so the relay stays connecting with no error.
         if (h.read_handshake()) h.stall();
       },
       "connecting", "RELAY_STATE_CONNECTING", ""},
      {"a hub that refuses the node",
       [](HubConnection& h) {
         // A 401 answer to the handshake leaves the relay refused, and the error names the status
         // and asks for a new pairing.
         if (h.read_handshake()) h.decline(401);
       },
       "refused by the hub", "RELAY_STATE_REFUSED",
       "the hub refused the node (HTTP 401); pair it again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHub hub({c.script});
    TermSandbox box;
    ASSERT_EQ(box.kiv({"node", "pair", "CODE-1", "--hub", hub.url(kHubPath)}).status, 0);
    // The relay says "connecting" before it reaches the hub: look once the hub has been asked.
    ASSERT_TRUE(hub.wait_for_connections(1, kConsoleDeadline));
    const ProcessRun status = wait_for_relay_word(box, c.word);
    EXPECT_EQ(row(status.out, "relay"), c.word) << status.out;
    // The hub never sent a paired message, so the node row still reads "pairing pending".
    EXPECT_EQ(row(status.out, "node"), "pairing pending");
    EXPECT_EQ(row(status.out, "last error"), c.last_error);
    EXPECT_EQ(status_document(box)["relay"]["state"], c.state);
  }
}

}  // namespace
}  // namespace kiv::cli
