// The frame loop, hello and the session and grant checks, driven over the real socket.

#include <gtest/gtest.h>

#include <fstream>

#include "daemon/tests/daemon_fixture.hpp"
#include "daemon/tests/driver_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/os_helpers.hpp"
#include "proto/src/enums.hpp"

namespace kiv::daemon::testing {
namespace {

using ConnectionTest = DaemonTest;

// Each case gets a fresh raw client, because every unreadable frame closes its connection.
TEST_F(ConnectionTest, UnreadableFramesAreAnsweredUnderIdZeroAndEndTheConnection) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string message_start;
  };
  // The limit is 1,048,576 bytes. A line of exactly that many spaces plus its newline is 1,048,577
  // bytes and is reported with its size. A line far over the limit gets the shorter "frame over"
  // message.
  const Case kCases[] = {
      {"not JSON", "nope\n", "frame is not proto JSON: "},
      {"unknown key", "{\"bogus\":1}\n", "frame is not proto JSON: "},
      {"blank line", "\n", "frame is not proto JSON: "},
      {"line over the limit", std::string(1'048'576, ' ') + "\n",
       "frame of 1048577 bytes is over the 1048576 byte limit"},
      {"line far over the limit", std::string(2'000'000, 'x') + "\n", "frame over 1048576 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawClient client = raw();
    client.send_bytes_unchecked(c.bytes);  // the daemon may stop reading part-way
    auto frame = client.next();
    ASSERT_TRUE(frame.has_value());
    // No id could be read from the frame, so the answer goes out under id 0.
    EXPECT_EQ(frame->id, 0u);
    EXPECT_FALSE(frame->end);
    auto error = error_of(*frame);
    EXPECT_EQ(error.code, "invalid_argument");
    EXPECT_EQ(error.module, "harness/demon");
    EXPECT_TRUE(error.message.starts_with(c.message_start)) << error.message;
    EXPECT_TRUE(client.closed());
  }
}

// "{}" parses but names no call. The daemon answers under id 0 and keeps reading, and a hello on
// the same connection then succeeds.
TEST_F(ConnectionTest, AFrameWithoutACallIsAnsweredAndTheConnectionStays) {
  RawClient client = raw();
  client.send_bytes("{}\n");
  auto frame = client.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->id, 0u);
  EXPECT_EQ(error_of(*frame).message, "frame without a call");
  EXPECT_EQ(error_of(*frame).code, "invalid_argument");
  std::string session = client.hello(daemon.token());
  EXPECT_TRUE(session.starts_with("s_")) << session;
  // A session id is "s_" followed by 12 more characters, 14 in all.
  EXPECT_EQ(session.size(), 14u);
  // The id is sent as the string "7" and comes back as the number 7.
  client.send_bytes("{\"id\":\"7\"}\n");  // also after hello
  frame = client.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->id, 7u);
  EXPECT_EQ(error_of(*frame).message, "frame without a call");
}

// A call made before hello is answered under its own id, and then the connection is closed.
TEST_F(ConnectionTest, ACallBeforeHelloEndsTheConnection) {
  RawClient client = raw();
  client.send(3, proto::TermListRequest{});
  auto frame = client.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->id, 3u);
  EXPECT_EQ(error_of(*frame),
            (proto::WireError{"unauthenticated", "say hello first", "harness/demon", ""}));
  EXPECT_TRUE(client.closed());
}

TEST_F(ConnectionTest, RefusedHellosEndTheConnection) {
  const std::string token = daemon.token();
  // Every token refusal shares this one error, whose hint names the token path under the test
  // home.
  const proto::WireError kTokenRefusal{
      "unauthenticated",
      "the delegation token is not one this daemon issued to this kind of client", "harness/demon",
      "the daemon rewrites " + ipc::token_path(home.home()) + " at every start: reconnect"};
  struct Case {
    std::string name;
    proto::HelloRequest request;
    proto::WireError error;
    bool logged;  // writes "hello_refused"
  };
  // Version 0 is refused as too old and not logged. A valid token with the agent kind or an
  // unspecified kind is refused like a wrong or empty token, so a token fits only the client kind
  // it was issued for.
  const Case kCases[] = {
      {"version 0",
       {0, proto::ClientKind::kCli, "v0", "", token},
       {"failed_precondition", "protocol version 0: the client is too old", "harness/demon",
        "update the client: `kiv update`"},
       false},
      {"agent kind with the CLI token",
       {1, proto::ClientKind::kVyr, "agent", "", token},
       kTokenRefusal,
       true},
      {"unspecified kind",
       {1, proto::ClientKind::kUnspecified, "nobody", "", token},
       kTokenRefusal,
       true},
      {"wrong token", {1, proto::ClientKind::kCli, "guess", "", token + "x"}, kTokenRefusal, true},
      {"empty token", {1, proto::ClientKind::kCli, "empty", "", ""}, kTokenRefusal, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawClient client = raw();
    client.send(9, c.request);
    auto frame = client.next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 9u);
    EXPECT_EQ(error_of(*frame), c.error);
    EXPECT_TRUE(client.closed());
    if (!c.logged) continue;
    // Each case uses its own client_name, which is how its log line is picked out.
    auto refused = logs.wait_for("hello_refused", [&](const nlohmann::json& line) {
      return line["client"] == c.request.client_name;
    });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ((*refused)["level"], "warn");
    EXPECT_EQ((*refused)["kind"], std::string(proto::enum_name(c.request.client_kind)));
  }
  EXPECT_EQ(logs.count("hello_refused"), 4u);  // not for the too-old client
  // sessions is read under sessions_mu, and no refused hello leaves a session behind.
  std::lock_guard lock(daemon.daemon()->sessions_mu);
  EXPECT_TRUE(daemon.daemon()->sessions.empty());
}

TEST_F(ConnectionTest, HelloOpensASessionThatLivesAsLongAsTheConnection) {
  {
    RawClient client = raw();
    // The client offers protocol version 7 and is answered with 1.
    client.send(1,
                proto::HelloRequest{7, proto::ClientKind::kDesktop, "desk", "9", daemon.token()});
    auto frame = client.next();
    ASSERT_TRUE(frame.has_value());
    auto* hello = std::get_if<proto::HelloResponse>(&frame->answer);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->protocol_version, 1u);
    EXPECT_EQ(hello->daemon_version, "0.1.0");
    EXPECT_EQ(hello->on_behalf_of, "local");
    EXPECT_EQ(hello->expires_at, 0);
    EXPECT_EQ(hello->node_id, "");
    // A desktop client given the daemon's token gets term.control@1 and daemon.admin@1, both in
    // "self".
    EXPECT_EQ(hello->grants, (std::vector<proto::PortGrant>{{"term.control@1", "self"},
                                                            {"daemon.admin@1", "self"}}));
    auto line = logs.wait_for("hello");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ((*line)["client"], "desk");
    EXPECT_EQ((*line)["kind"], "CLIENT_KIND_DESKTOP");
    EXPECT_EQ((*line)["grants"], 2);
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(daemon.daemon()->sessions_mu);
      return daemon.daemon()->sessions.contains(hello->session_id);
    }));
  }
  // Leaving the block destroys the client and closes its connection, after which its session must
  // disappear.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(daemon.daemon()->sessions_mu);
    return daemon.daemon()->sessions.empty();
  }));
}

TEST_F(ConnectionTest, SessionMistakesAreAnsweredAndTheConnectionStays) {
  RawClient other = raw();
  std::string other_session = other.hello(daemon.token());
  RawClient client = raw();
  std::string session = client.hello(daemon.token());
  ASSERT_FALSE(session.empty());

  // A second hello is refused, but the connection stays open, unlike the refusals that come before
  // a session exists.
  client.send(2, proto::HelloRequest{1, proto::ClientKind::kCli, "again", "", daemon.token()});
  auto frame = client.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(error_of(*frame),
            (proto::WireError{"failed_precondition", "hello was already said on this connection",
                              "harness/demon", ""}));
  const proto::WireError kWrongSession{
      "unauthenticated", "the call names a session that is not this connection's", "harness/demon",
      "send the session_id from your Hello answer"};
  // An empty id, another connection's session and a near match are all refused alike: a call must
  // name this connection's own session.
  for (const std::string& named : {std::string(), other_session, session + "x"}) {
    SCOPED_TRACE(named);
    client.send(3, proto::DaemonStatusRequest{named});
    frame = client.next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 3u);
    EXPECT_EQ(error_of(*frame), kWrongSession);
  }
  // The connection's own session still works after those refusals.
  client.send(4, proto::ListPortsRequest{session});
  frame = client.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_NE(std::get_if<proto::ListPortsResponse>(&frame->answer), nullptr);
}

/// Runs the driver's probe against `endpoint` (as another user when `as_nobody`) and gives
/// what it printed.
std::string probe(const TempHome& home, const std::string& endpoint, bool as_nobody) {
  // Each mode writes both stdout and stderr of the probe to its own file under the test home.
  fs::path out = home.root() / (as_nobody ? "probe-nobody.out" : "probe-self.out");
  auto file = platform::open_append_private(out.string());
  // Failures return text that starts with "cannot", which the caller treats as a reason to skip.
  if (!file) return "cannot open " + out.string();
  platform::SpawnOptions options;
  // For another user, setpriv runs the driver as uid and gid 65534 with no extra groups, and the
  // driver's argv is appended after it.
  if (as_nobody) options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  options.argv.insert(options.argv.end(), {daemon_driver_program(), "--probe", endpoint});
  options.output = platform::OutputMode::kHandles;
  options.stdout_to = &*file;
  options.stderr_to = &*file;
  auto child = platform::spawn(options);
  if (!child) return "cannot start: " + child.error().text();
  (void)child->wait();
  std::ifstream in(out);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ConnectionTest, AClientOfAnotherUserIsDroppedUnread) {
  if (!platform::is_superuser()) GTEST_SKIP() << "running a client as another user needs root";
  const std::string endpoint = daemon.daemon()->endpoint;
  // Open the way to the socket, which the private directory otherwise keeps closed.
  for (fs::path dir = fs::path(endpoint).parent_path(); dir != home.root().parent_path();
       dir = dir.parent_path()) {
    fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
  }
  // The socket itself is opened to all, so the connect reaches the daemon and any refusal comes
  // from the peer's identity, not from file modes.
  fs::permissions(endpoint, fs::perms::all, fs::perm_options::add);

  std::string as_nobody = probe(home, endpoint, true);
  if (as_nobody.starts_with("cannot")) GTEST_SKIP() << "no client as another user: " << as_nobody;
  // The other user sees only a close, and the log records its uid. The same probe run as this user
  // gets a "frame without a call" answer, so the close comes from who the peer is.
  EXPECT_EQ(as_nobody, "closed\n");
  auto refused = logs.wait_for("peer_refused");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ((*refused)["user"], "65534");
  EXPECT_NE(probe(home, endpoint, false).find("frame without a call"), std::string::npos);
}

/// A daemon with an agent, whose delegation token carries only the --grant list.
class AgentSessionTest : public ::testing::Test {
 protected:
  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon{home, agent_options()};

  static DaemonOptions agent_options() {
    DaemonOptions options;
    options.grants = {{"term.control@1", "elsewhere"}, {"net.fetch@1", "example.org"}};
    options.spawn = {test_child_program(), "sleep", "30"};
    return options;
  }

  // The token at index 1 is the one the hello tests below accept only from the agent kind.
  std::string delegation_token() { return daemon.daemon()->tokens.at(1).token; }
};

TEST_F(AgentSessionTest, TheGrantTableDecidesWhichCallsASessionMayMake) {
  RawClient client(daemon.daemon()->endpoint);
  std::string s = client.hello(delegation_token(), proto::ClientKind::kVyr);
  ASSERT_FALSE(s.empty());
  struct Case {
    std::string name;
    proto::Call call;
    std::string denied_port;  // empty: the call is admitted
  };
  // supervise and shutdown need daemon.admin@1, which the agent lacks. list_processes and
  // daemon_status are admitted without it, and request_effect is admitted for its granted port and
  // scope.
  const Case kCases[] = {
      {"list_ports", proto::ListPortsRequest{s}, ""},
      {"supervise", proto::SuperviseRequest{s, proto::SuperviseAction::kStatus, {}},
       "daemon.admin@1"},
      {"request_effect", proto::RequestEffectRequest{s, "net.fetch@1", "example.org", {}, false},
       ""},
      {"daemon_status", proto::DaemonStatusRequest{s}, ""},
      {"list_processes", proto::ListProcessesRequest{s}, ""},
      {"shutdown", proto::ShutdownRequest{s}, "daemon.admin@1"},
      // The agent holds term.control@1 in another scope: the port alone decides.
      {"term_list", proto::TermListRequest{s}, ""},
      {"term_detach", proto::TermDetachRequest{s, "t_unknown0"}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every call reuses id 5, and each answer is read before the next call is sent.
    client.send(5, c.call);
    auto frame = client.next();
    ASSERT_TRUE(frame.has_value());
    auto error = error_of(*frame);
    // A code of "(none)" means the call got an answer that is not an error.
    if (c.denied_port.empty()) {
      EXPECT_EQ(error.code, "(none)") << error.message;
    } else {
      EXPECT_EQ(error, (proto::WireError{
                           "permission_denied", "this session has no grant " + c.denied_port,
                           "harness/demon", "ask the person to grant the port to this client"}));
    }
  }
}

TEST_F(AgentSessionTest, TheDelegationTokenOpensAgentSessionsOnly) {
  // The delegation token is refused for CLI and desktop kinds, and hello then gives an empty
  // session.
  for (auto kind : {proto::ClientKind::kCli, proto::ClientKind::kDesktop}) {
    RawClient client(daemon.daemon()->endpoint);
    EXPECT_EQ(client.hello(delegation_token(), kind), "");
  }
  RawClient agent(daemon.daemon()->endpoint);
  agent.send(1, proto::HelloRequest{1, proto::ClientKind::kVyr, "vyr", "", delegation_token()});
  auto frame = agent.next();
  ASSERT_TRUE(frame.has_value());
  auto* hello = std::get_if<proto::HelloResponse>(&frame->answer);
  ASSERT_NE(hello, nullptr);
  // The agent's grants are exactly the --grant list from the options, not the self grants a CLI
  // gets.
  EXPECT_EQ(hello->grants, (std::vector<proto::PortGrant>{{"term.control@1", "elsewhere"},
                                                          {"net.fetch@1", "example.org"}}));
  RawClient cli(daemon.daemon()->endpoint);
  // The daemon's own token is refused for the agent kind, so each token opens sessions of its own
  // kind only.
  EXPECT_EQ(cli.hello(daemon.token(), proto::ClientKind::kVyr), "");
}

}  // namespace
}  // namespace kiv::daemon::testing
