// kiv node pair, status and unpair, and kiv onboard, against a daemon of the test's own.
#include <filesystem>

#include <gtest/gtest.h>

#include "account/src/session_file.hpp"
#include "cli/tests/term_sandbox.hpp"
#include "relay/src/node_file.hpp"

namespace kiv::cli {
namespace {

const std::string kHub = "ws://127.0.0.1:9/hub/acme/connect";

std::optional<relay::NodeFile> node_file_of(const TermSandbox& box) {
  return relay::read_node_file(box.home() + "/node.json");
}

// write_node creates the home directory before writing node.json into it. The ASSERTs in this void
// helper only return from the helper, so a failed write marks the test failed but the calling test
// keeps running.
void write_node(const TermSandbox& box, const relay::NodeFile& file) {
  ASSERT_TRUE(platform::create_dirs(box.home()).has_value());
  ASSERT_TRUE(relay::write_node_file(file, box.home() + "/node.json").has_value());
}

// Each refused case must exit with status 2 and print exactly the expected stderr. No case may
// leave node.json behind, and after all cases no daemon may be running.
TEST(NodePair, RefusesBadInputBeforeStoringAnything) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // The hint is printed only after the not-a-hub-address error; code and name errors end on their
  // single line.
  const std::string not_hub_hint = "  hint: it looks like wss://<host>/hub/<account>/connect\n";
  const Case cases[] = {
      // The address is judged first, even when the code is bad too.
      {{"node", "pair", " ", "--hub", "ws://hubhost/hub/a/connect"},
       "error: ws://hubhost/hub/a/connect is not a hub address\n" + not_hub_hint},
      {{"node", "pair", "C", "--hub", "ws://127.0.0.1.evil.example/hub/x/connect"},
       "error: ws://127.0.0.1.evil.example/hub/x/connect is not a hub address\n" + not_hub_hint},
      {{"node", "pair", " \t\n", "--hub", kHub}, "error: the pair code is empty or too long\n"},
      {{"node", "pair", std::string(65, 'a'), "--hub", kHub},
       "error: the pair code is empty or too long\n"},
      {{"node", "pair",
        "ab\x01"
        "cd",
        "--hub", kHub},
       "error: the pair code holds control characters\n"},
      {{"node", "pair", "abc", "--hub", kHub, "--name", "box\r\nx"},
       "error: the node name holds control characters or is longer than 255 bytes\n"},
  };
  // One sandbox serves every case, so the daemon check after the loop covers all of them together.
  TermSandbox box;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto run = box.kiv(c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    // This is checked after each case, so a case that stored the file before refusing would fail
    // here rather than be hidden by a later case.
    EXPECT_FALSE(std::filesystem::exists(box.home() + "/node.json"));
  }
  EXPECT_TRUE(box.daemon_pid().empty()) << "no daemon is started for a refused pairing";
}

// Pairing over an already paired node.json replaces the whole record. The old node_id n1 and token
// t1 are gone afterwards, and fields the command was not given are empty.
TEST(NodePair, SavesTheCodeStartsTheDaemonAndLaterOnlyAsksForARestart) {
  TermSandbox box;
  write_node(
      box,
      {.hub_url = "wss://old/hub/a/connect", .hub_id = "h", .node_id = "n1", .node_token = "t1"});
  // 64 characters is accepted while 65 is refused above. The code is passed padded with two spaces
  // and a space-newline, and is stored trimmed to exactly these 64 characters.
  const std::string code = std::string(64, 'c');
  // With no daemon running beforehand, this pair starts one, so JSON reports daemonRestartNeeded
  // false and paired "pending".
  auto first =
      box.kiv({"--json", "node", "pair", "  " + code + " \n", "--hub", kHub, "--name", "box"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(nlohmann::json::parse(first.out),
            (nlohmann::json{{"daemonRestartNeeded", false}, {"hub", kHub}, {"paired", "pending"}}));
  EXPECT_EQ(node_file_of(box),
            (relay::NodeFile{.hub_url = kHub, .pair_code = code, .name = "box"}));
  EXPECT_FALSE(box.daemon_pid().empty());

  auto status = box.kiv({"node", "status"});
  ASSERT_EQ(status.status, 0) << status.err;
  // Only the start of the status is fixed. The relay line's text after its label depends on the
  // running daemon.
  EXPECT_TRUE(status.out.starts_with("  hub         " + kHub +
                                     "\n  node        pairing pending\n  relay       "))
      << status.out;

  // A daemon is running now, so pairing again only saves the code and advises a restart that would
  // end its terminals.
  auto again = box.kiv({"node", "pair", "NEW", "--hub", kHub});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "✓ pair code saved for this machine\n"
            "! the daemon reads the pairing at start; restarting it ends its terminals\n"
            "→ when it suits you: kiv daemon stop && kiv daemon start\n");
  // --name was not given this time, so the stored record has no name; "box" from the first pairing
  // is not carried over.
  EXPECT_EQ(node_file_of(box), (relay::NodeFile{.hub_url = kHub, .pair_code = "NEW"}));
}

// With neither node.json nor a daemon, status still exits 0. It prints a pairing hint, or in JSON
// configured false with null hub, nodeId and relay.
TEST(NodeStatus, WithoutFileOrDaemon) {
  TermSandbox box;
  auto plain = box.kiv({"node", "status"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out,
            "! this machine is not paired\n"
            "→ pair it with the code from Tarnwick: kiv node pair <code> --hub <url>\n");
  auto json = box.kiv({"--json", "node", "status"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(nlohmann::json::parse(json.out),
            (nlohmann::json{
                {"configured", false}, {"hub", nullptr}, {"nodeId", nullptr}, {"relay", nullptr}}));
  EXPECT_TRUE(box.daemon_pid().empty()) << "status never starts a daemon";
}

// The daemon is started before node.json exists, so it never read this pairing. Status shows the
// file's hub and node id, but the relay as not started with it and state RELAY_STATE_UNPAIRED,
// with an empty last error.
TEST(NodeStatus, PairedFileWithADaemonStartedBeforeIt) {
  TermSandbox box;
  ASSERT_EQ(box.kiv({"daemon", "start"}).status, 0);
  write_node(box, {.hub_url = kHub, .node_id = "node-7", .node_token = "tok"});
  auto plain = box.kiv({"node", "status"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "  hub         " + kHub +
                           "\n"
                           "  node        node-7\n"
                           "  relay       daemon not running or not started with this pairing\n"
                           "  last error  \n");
  auto json = nlohmann::json::parse(box.kiv({"--json", "node", "status"}).out);
  EXPECT_EQ(json["configured"], true);
  EXPECT_EQ(json["nodeId"], "node-7");
  EXPECT_EQ(json["relay"]["state"], "RELAY_STATE_UNPAIRED");
}

// Unpair deletes node.json and exits 0. Run again, it reports that nothing was paired, and in JSON
// that is unpaired false.
TEST(NodeUnpair, TwiceReportsTheSecondTimeThatNothingWasPaired) {
  TermSandbox box;
  write_node(box, {.hub_url = kHub, .pair_code = "c"});
  auto first = box.kiv({"node", "unpair"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out,
            "✓ pairing forgotten on this machine; the daemon drops the hub at its next start\n"
            "→ remove the device in Tarnwick too, so its token stops working\n");
  EXPECT_FALSE(std::filesystem::exists(box.home() + "/node.json"));
  EXPECT_EQ(box.kiv({"node", "unpair"}).out, "✓ this machine was not paired\n");
  EXPECT_EQ(nlohmann::json::parse(box.kiv({"--json", "node", "unpair"}).out),
            (nlohmann::json{{"unpaired", false}}));
}

// The first onboard starts the daemon and reports the missing sign-in and pairing. Later runs must
// reuse that daemon and create neither session.json nor node.json.
TEST(Onboard, SecondRunChangesNothingAndSaysSo) {
  TermSandbox box;
  auto first = box.kiv({"onboard"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "Tarnwick kiv 0.1.0 on linux x86_64\n"
            "✓ daemon started\n"
            "! not signed in: kiv login\n"
            "· not paired with a hub (optional): kiv node pair <code> --hub <url>\n"
            "✓ 0 terminals held by the daemon\n"
            "\n"
            "→ open a terminal that outlives this window: kiv term new\n"
            "→ map this repository: kiv scan .\n");
  // The pid is kept so the second run can be shown to reuse the same daemon rather than start
  // another.
  const std::string pid = box.daemon_pid();

  auto second = box.kiv({"onboard", "--no-input"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("✓ daemon running\n"), std::string::npos) << second.out;
  EXPECT_EQ(box.daemon_pid(), pid);
  EXPECT_FALSE(std::filesystem::exists(box.home() + "/session.json"));
  EXPECT_FALSE(std::filesystem::exists(box.home() + "/node.json"));

  auto json = box.kiv({"--json", "onboard"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(
      nlohmann::json::parse(json.out),
      (nlohmann::json{{"daemon", {{"running", true}, {"started", false}, {"version", "0.1.0"}}},
                      {"paired", false},
                      {"signedIn", false},
                      {"terms", 0}}));
}

// A session with role owner, a node.json holding only a pair code and one detached terminal change
// three onboard lines. The closing hint switches from opening a terminal to attaching, and the
// count reads "1 terminal" in the singular.
TEST(Onboard, ReportsSignInPairingAndTerminals) {
  TermSandbox box;
  write_node(box, {.hub_url = kHub, .pair_code = "c"});
  ASSERT_TRUE(account::write_session_file({.via = "device", .principal = {{"role", "owner"}}},
                                          box.home() + "/session.json"));
  ASSERT_EQ(box.kiv({"term", "new", "--detach", "--", "/bin/sh"}).status, 0);
  auto run = box.kiv({"onboard"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("✓ signed in as the owner\n"
                         "! pairing pending: the daemon pairs at its next start\n"
                         "✓ 1 terminal held by the daemon\n"
                         "\n"
                         "→ come back to your terminals: kiv term attach\n"),
            std::string::npos)
      << run.out;
  // Once node.json holds a node id and token instead of a pair code, onboard reports paired as
  // true.
  write_node(box, {.hub_url = kHub, .node_id = "n-1", .node_token = "t"});
  auto json = nlohmann::json::parse(box.kiv({"--json", "onboard"}).out);
  EXPECT_EQ(json["paired"], true);
  EXPECT_EQ(json["signedIn"], true);
  EXPECT_EQ(json["terms"], 1);
}

}  // namespace
}  // namespace kiv::cli
