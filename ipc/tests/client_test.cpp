/*
 * Checks the daemon client against a scripted fake daemon listening on each test's own endpoint.
 * The first group covers connecting: a missing or unreadable token, no listener, a busy endpoint,
 * a deadline or stop request, a refused or mismatched hello, and an endpoint of another user. The
 * second group covers a connected client: answers matched to calls by id, stray and second answers
 * dropped, streams delivered in order and closed, and the connection ending on close, bad frames,
 * timeouts or abandon. Each FakeDaemon script runs on the daemon's own thread, so tests join it
 * before checking what it saw.
 */
#include "ipc/src/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/src/oneshot.hpp"
#include "ipc/tests/fake_daemon.hpp"
#include "platform/src/user.hpp"
#include "platform/tests/eventually.hpp"

namespace kiv::ipc {
namespace {

using namespace std::chrono_literals;

// Fixes the client name "kiv" and version "0.1.0" that the hello test expects to find in the hello
// request.
std::expected<DaemonClient, ClientError> connect(const TestHome& t, ConnectOptions options = {}) {
  return connect_daemon(t.home, "kiv", "0.1.0", options);
}

/// A home with a token and the endpoint directory, as a running daemon leaves them.
struct ReadyHome : TestHome {
  // Writes the default token and the endpoint directory; without the token a connect reports "not
  // running" before it touches the socket.
  ReadyHome() {
    write_token();
    make_endpoint_dir();
  }
};

/// A client that must connect (a failure throws, which fails the test).
DaemonClient connected(const TestHome& t) {
  auto client = connect(t);
  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void;
  // on failure the value() below throws and gtest reports the test as failed.
  EXPECT_TRUE(client) << client.error().text();
  return std::move(client.value());
}

/// A fake daemon on a ready home that says hello, then plays `script`; and a client connected
/// to it (destroyed first, so the script sees the connection end).
struct GreetedDaemon {
  // Every script starts after greet has answered the hello with id 1, so the client's first call
  // gets id 2.
  explicit GreetedDaemon(std::function<void(FakeConn&)> script)
      : daemon(home.home,
               [script = std::move(script)](FakeConn& conn) {
                 conn.greet();
                 script(conn);
               }),
        client(connected(home)) {}

  // Declaration order matters: the home exists before the daemon listens on its endpoint, the
  // daemon listens before the client connects, and reverse destruction closes the client first so
  // the script's last conn.next() returns nothing.
  ReadyHome home;
  FakeDaemon daemon;
  DaemonClient client;
};

proto::Call list_request() { return proto::TermListRequest{"s_test"}; }

// Also serves as a barrier: once this answer arrives, every frame the fake sent before it has been
// read by the client.
void expect_list_answer(DaemonClient& client) {
  auto answer = client.call(list_request());
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_TRUE(std::holds_alternative<proto::TermListResponse>(*answer));
}

// The offset serves only as a marker that lets tests check order, e.g. frames 0, 1, 2 sent and
// received in that order.
proto::DaemonFrame output_frame(std::uint64_t id, std::uint64_t offset, bool end = false) {
  proto::TermOutput output;
  output.term_id = "t_1";
  output.offset = offset;
  return {id, end, proto::TermAttachResponse{output}};
}

std::uint64_t offset_of(const proto::DaemonFrame& frame) {
  // A frame of any other kind makes std::get throw, which fails the test.
  const auto& response = std::get<proto::TermAttachResponse>(frame.answer);
  return std::get<proto::TermOutput>(response.event).offset;
}

// A daemon error's text is its message followed by the module in parentheses, and its hint is the
// error's fourth field, with an empty field giving no hint. Socket and unexpected errors never
// carry a hint.
TEST(ClientError, TextsAndHints) {
  struct Case {
    ClientError error;
    std::string text;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {ClientError::not_running("/tmp/kiv-0/kiv-daemon"),
       "the daemon is not running (/tmp/kiv-0/kiv-daemon)", "start it with `kiv daemon start`"},
      {ClientError::token("/h/daemon.token", "Permission denied"),
       "cannot read the daemon token /h/daemon.token: Permission denied",
       "start the daemon once with `kiv daemon start`: it writes the token"},
      {ClientError::socket("daemon pipe stays busy"), "daemon socket: daemon pipe stays busy",
       std::nullopt},
      {ClientError::daemon({"unauthenticated", "invalid token", "harness/demon", "restart it"}),
       "invalid token (harness/demon)", "restart it"},
      {ClientError::daemon({"not_found", "no terminal t_x", "harness/pty", ""}),
       "no terminal t_x (harness/pty)", std::nullopt},
      {ClientError::unexpected("empty frame"), "unexpected answer from the daemon: empty frame",
       std::nullopt},
      {ClientError::closed(), "the daemon closed the connection",
       "the daemon may have stopped: `kiv daemon status`"},
      {ClientError::timed_out(), "the daemon did not answer in time",
       "the daemon may be stuck: `kiv daemon status`"},
  };
  // SCOPED_TRACE labels each failure with the case's expected text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(client_error_hint(c.error), c.hint);
  }
}

// An empty answer becomes an unexpected error, a WireError becomes a daemon error, and any other
// response is passed through as it is.
TEST(AnswerToResult, EmptyErrorAndResponse) {
  EXPECT_EQ(answer_to_result(std::monostate{}).error(), ClientError::unexpected("empty frame"));
  const proto::WireError wire{"internal", "boom", "harness/demon", ""};
  EXPECT_EQ(answer_to_result(wire).error(), ClientError::daemon(wire));
  auto ok = answer_to_result(proto::TermInputResponse{});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(std::holds_alternative<proto::TermInputResponse>(*ok));
}

// Regression: a missing token file (fresh home, or after an orderly stop) was reported as an
// unreadable token, exit status 4, instead of as no daemon.
TEST(ConnectDaemon, MissingTokenIsNotRunningAndThePipeIsNotTouched) {
  TestHome t;
  t.make_endpoint_dir();
  // Set only if the daemon's script runs, i.e. only if the client opened a connection.
  std::atomic<bool> connected = false;
  FakeDaemon daemon(t.home, [&](FakeConn&) { connected = true; });
  auto client = connect(t);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), ClientError::not_running(daemon_endpoint(t.home)));
  EXPECT_EQ(client.error().text(), "the daemon is not running (" + daemon_endpoint(t.home) + ")");
  EXPECT_EQ(client_error_hint(client.error()), "start it with `kiv daemon start`");
  EXPECT_FALSE(connected);
}

// No endpoint directory is made here, yet the error is about the token, so the token is read and
// checked before the socket.
TEST(ConnectDaemon, UnreadableTokenIsNotMissing) {
  TestHome t;
  t.write_token("kivd_\xff");
  auto client = connect(t);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ClientError::Kind::kToken);
  EXPECT_EQ(client.error().text(),
            "cannot read the daemon token " + token_path(t.home) + ": the file is not UTF-8 text");
}

TEST(ConnectDaemon, NoListenerIsNotRunning) {
  struct Case {
    const char* name;
    bool make_dir;
  };
  // Both a missing directory and a directory without a socket count as "not running", not as a
  // socket error.
  for (const auto& c : {Case{"no endpoint directory", false}, Case{"no socket", true}}) {
    SCOPED_TRACE(c.name);
    TestHome t;
    t.write_token();
    if (c.make_dir) t.make_endpoint_dir();
    auto client = connect(t);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), ClientError::not_running(daemon_endpoint(t.home)));
    EXPECT_EQ(client_error_hint(client.error()), "start it with `kiv daemon start`");
  }
}

TEST(ConnectDaemon, BusyEndpointIsRetriedThenGivenUp) {
  ReadyHome t;
  // Backlog 0 and no script: the listener holds the endpoint but never accepts.
  FakeDaemon daemon(t.home, nullptr, 0);  // never accepts
  std::vector<platform::LocalStream> waiting;
  // Up to 8 queued connections fill the listen backlog; the loop stops at the first refused
  // connect. They stay in `waiting` for the whole connect, so the endpoint stays busy.
  for (int i = 0; i < 8; ++i) {
    auto filler = platform::connect_local(daemon_endpoint(t.home));
    if (!filler) break;
    waiting.push_back(std::move(*filler));
  }
  const auto start = std::chrono::steady_clock::now();
  auto client = connect(t);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), ClientError::socket("daemon pipe stays busy"));
  EXPECT_EQ(client_error_hint(client.error()), std::nullopt);
  EXPECT_GE(took, 1s);  // 50 attempts, 20 ms apart
  EXPECT_LT(took, 10s);
}

// In the first case the connect can be queued and the hello waits for an answer; in the second the
// busy retries run. Either way the 300 ms deadline ends the wait with timed_out, and the 250 ms
// lower bound leaves room for clock slack.
TEST(ConnectDaemon, DeadlineEndsAWaitThatWouldOtherwiseLast) {
  struct Case {
    const char* name;
    bool fill_backlog;  // busy endpoint: the retries stop at the deadline
  };
  for (const auto& c : {Case{"hello never answered", false}, Case{"endpoint busy", true}}) {
    SCOPED_TRACE(c.name);
    ReadyHome t;
    FakeDaemon daemon(t.home, nullptr, 0);  // holds the endpoint, never accepts or answers
    std::vector<platform::LocalStream> waiting;
    for (int i = 0; c.fill_backlog && i < 8; ++i) {
      auto filler = platform::connect_local(daemon_endpoint(t.home));
      if (!filler) break;
      waiting.push_back(std::move(*filler));
    }
    const auto start = std::chrono::steady_clock::now();
    ConnectOptions options;
    options.deadline = start + 300ms;
    auto client = connect(t, options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), ClientError::timed_out());
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 5s);
  }
}

// Each case denies the call a whole answer; the call must give up with timed_out, shut the
// connection (the script then sees the end) and fail later calls.
TEST(DaemonClient, CallPastItsDeadlineShutsTheConnection) {
  struct Case {
    const char* name;
    void (*withhold)(FakeConn& conn, const proto::ClientFrame& call);  // never a whole answer
  };
  const Case cases[] = {
      {"never answered", [](FakeConn&, const proto::ClientFrame&) {}},
      {"answer cut off mid-frame",
       [](FakeConn& conn, const proto::ClientFrame& call) {
         // Encoded with the call's own id, so only the cut keeps it from completing the call.
         const std::string whole =
             encode_daemon_frame({call.id, false, proto::TermListResponse{}}).value();
         conn.send_raw(whole.substr(0, whole.size() / 2));
       }},
      {"only other calls' frames",
       [](FakeConn& conn, const proto::ClientFrame& call) {
         // Ids above the call's id, which no route is waiting for.
         for (std::uint64_t stray = 0; stray < 3; ++stray) {
           conn.send({call.id + 1 + stray, false, proto::TermListResponse{}});
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> saw_end = false;
    GreetedDaemon fake([&](FakeConn& conn) {
      auto call = conn.next();
      ASSERT_TRUE(call);
      c.withhold(conn, *call);
      saw_end = !conn.next().has_value();
    });
    DaemonClient& client = fake.client;
    const auto start = std::chrono::steady_clock::now();
    auto answer = client.call(list_request(), start + 200ms);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), ClientError::timed_out());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    // saw_end is set at the end of the script on the daemon thread, so the thread is joined before
    // the check.
    fake.daemon.join();
    EXPECT_TRUE(saw_end);  // the daemon saw the connection end
    // Even with a generous deadline this fails, since the timeout ended the connection.
    EXPECT_FALSE(client.call(list_request(), std::chrono::steady_clock::now() + 5s));
  }
}

// The stopper requests a stop only once the hello has reached the fake, so the stop ends the wait
// for the hello answer and gives closed rather than timed_out.
TEST(ConnectDaemon, StopRequestEndsTheWaitForHello) {
  ReadyHome t;
  std::atomic<bool> hello_seen = false;
  FakeDaemon daemon(t.home, [&](FakeConn& conn) {
    ASSERT_TRUE(conn.next());  // the hello, never answered
    hello_seen = true;
    EXPECT_FALSE(conn.next());  // the client hangs up
  });
  std::stop_source stop;
  std::jthread stopper([&] {
    if (platform::eventually([&] { return hello_seen.load(); })) stop.request_stop();
  });
  ConnectOptions options;
  options.stop = stop.get_token();
  auto client = connect(t, options);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), ClientError::closed());
  daemon.join();
}

TEST(ConnectDaemon, HelloCarriesTheTrimmedTokenAndIdsCount) {
  TestHome t;
  // Surrounding spaces and the line feed must be trimmed before the token goes into the hello.
  t.write_token("  kivd_secret\n");
  t.make_endpoint_dir();
  std::vector<proto::ClientFrame> seen;
  FakeDaemon daemon(t.home, [&](FakeConn& conn) {
    auto hello = conn.next();
    ASSERT_TRUE(hello);
    seen.push_back(*hello);
    proto::HelloResponse answer;
    answer.session_id = "s_abc";
    answer.daemon_version = "0.1.0";
    conn.send({hello->id, false, answer});
    // Answers every later call until the client hangs up, recording each frame.
    while (auto frame = conn.next()) {
      seen.push_back(*frame);
      conn.send({frame->id, false, proto::TermListResponse{}});
    }
  });
  {
    // The inner scope destroys the client before join, so the loop above sees the end of the
    // stream and the thread can finish.
    auto client = connected(t);
    EXPECT_EQ(client.hello().session_id, "s_abc");
    EXPECT_EQ(client.hello().daemon_version, "0.1.0");
    auto answer = client.call(list_request());
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_TRUE(std::holds_alternative<proto::TermListResponse>(*answer));
    ASSERT_TRUE(client.call(list_request()));
  }
  daemon.join();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].id, 1u);
  // The hello carries the CLI kind, the client's name and version, and the trimmed token, and is
  // the first frame with id 1; the two calls that follow get ids 2 and 3.
  EXPECT_EQ(seen[0].call, (proto::Call{proto::HelloRequest{1, proto::ClientKind::kCli, "kiv",
                                                           "0.1.0", "kivd_secret"}}));
  EXPECT_EQ(seen[1].id, 2u);
  EXPECT_EQ(seen[2].id, 3u);
}

// A WireError answering the hello becomes the connect error as it is, text and hint included.
TEST(ConnectDaemon, RefusedHelloGivesTheDaemonsError) {
  ReadyHome t;
  const proto::WireError refusal{"unauthenticated", "the token is not valid", "harness/demon",
                                 "restart the daemon: `kiv daemon start`"};
  FakeDaemon daemon(t.home, [&](FakeConn& conn) {
    auto hello = conn.next();
    ASSERT_TRUE(hello);
    conn.send({hello->id, false, refusal});
    EXPECT_FALSE(conn.next());  // the client hangs up
  });
  auto client = connect(t);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), ClientError::daemon(refusal));
  EXPECT_EQ(client.error().text(), "the token is not valid (harness/demon)");
  EXPECT_EQ(client_error_hint(client.error()), "restart the daemon: `kiv daemon start`");
  daemon.join();
}

// The error names the response kind that arrived in place of the hello's answer.
TEST(ConnectDaemon, HelloAnsweredWithAnotherResponseIsUnexpected) {
  ReadyHome t;
  FakeDaemon daemon(t.home, [&](FakeConn& conn) {
    auto hello = conn.next();
    ASSERT_TRUE(hello);
    conn.send({hello->id, false, proto::TermInputResponse{}});
    EXPECT_FALSE(conn.next());
  });
  auto client = connect(t);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(),
            ClientError::unexpected("hello answered with TermInput(TermInputResponse)"));
  daemon.join();
}

TEST(ConnectDaemon, EndpointOfAnotherUserGetsNoToken) {
  ReadyHome t;
  std::atomic<bool> got_frame = false;
  FakeDaemon daemon(t.home, [&](FakeConn& conn) { got_frame = conn.next().has_value(); });
  // Appending "0" to the current user's id gives a different user, so the endpoint's owner cannot
  // match the expected daemon user.
  const platform::UserId other{platform::current_user().text + "0"};
  ConnectOptions options;
  options.daemon_user = other;
  auto client = connect(t, options);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind, ClientError::Kind::kSocket);
  EXPECT_NE(client.error().text().find("refusing to send the token"), std::string::npos)
      << client.error().text();
  daemon.join();
  // The client refused before writing anything, so not even the hello with its token reached the
  // fake.
  EXPECT_FALSE(got_frame);
}

// Id 0, the unknown id 99 and a second answer to the first call are all dropped. The second call
// receiving TermInputResponse rather than the stray TermKillResponse shows that the duplicate was
// not queued for it.
TEST(DaemonClient, UnknownIdsAndSecondAnswersAreDropped) {
  GreetedDaemon fake([](FakeConn& conn) {
    auto first = conn.next();
    ASSERT_TRUE(first);
    conn.send({0, false, proto::WireError{"internal", "stray", "harness/demon", ""}});
    conn.send({99, false, proto::TermKillResponse{}});
    conn.send({first->id, false, proto::TermListResponse{}});
    conn.send({first->id, false, proto::TermKillResponse{}});  // a second answer: dropped
    auto second = conn.next();
    ASSERT_TRUE(second);
    conn.send({second->id, false, proto::TermInputResponse{}});
    conn.next();
  });
  DaemonClient& client = fake.client;
  auto first = client.call(list_request());
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(std::holds_alternative<proto::TermListResponse>(*first));
  auto second = client.call(list_request());
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_TRUE(std::holds_alternative<proto::TermInputResponse>(*second));
}

// Three output frames, a closing frame (end flag or error), then one more frame with the same id,
// which must not be delivered once the stream is closed.
TEST(DaemonClient, StreamDeliversInOrderAndEndsOnEndOrError) {
  struct Case {
    const char* name;
    proto::DaemonFrame (*closing)(std::uint64_t id);
  };
  const Case cases[] = {
      {"end flag", [](std::uint64_t id) { return output_frame(id, 99, true); }},
      {"error answer",
       [](std::uint64_t id) {
         return proto::DaemonFrame{id, false,
                                   proto::WireError{"not_found", "gone", "harness/pty", ""}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GreetedDaemon fake([&](FakeConn& conn) {
      auto attach = conn.next();
      ASSERT_TRUE(attach);
      for (std::uint64_t i = 0; i < 3; ++i) conn.send(output_frame(attach->id, i));
      // One write, so the stray frame is out before the client can hang up: writing it
      // separately raced with the client's end and failed now and then.
      conn.send_raw(encode_daemon_frame(c.closing(attach->id)).value() +
                    encode_daemon_frame(output_frame(attach->id, 100)).value());
      auto list = conn.next();
      ASSERT_TRUE(list);
      conn.send({list->id, false, proto::TermListResponse{}});
      conn.next();
    });
    DaemonClient& client = fake.client;
    auto frames = client.call_stream(proto::TermAttachRequest{"s_test", "t_1", 0, {}});
    ASSERT_TRUE(frames);
    for (std::uint64_t i = 0; i < 3; ++i) {
      auto frame = frames->recv_until(std::chrono::steady_clock::now() + 5s);
      ASSERT_TRUE(frame);
      EXPECT_EQ(offset_of(*frame), i);
    }
    auto last = frames->recv_until(std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(last);
    // The closing frame arrives as it was sent; rebuilding it with the received id gives the
    // expected value.
    EXPECT_EQ(*last, c.closing(last->id));
    // Once this answer is in, the frame after the close has been read: it found no route.
    expect_list_answer(client);
    // The stray frame after the close found no route, so nothing is queued and the receiver
    // reports closed.
    EXPECT_EQ(frames->try_recv(), std::nullopt);
    EXPECT_EQ(frames->recv_until(std::chrono::steady_clock::now() + 5s).error(),
              base::RecvError::kClosed);
  }
}

// Three times the queue size in frames is sent for a stream whose receiver is gone; if the reader
// blocked on that queue, the probe's answer would never come.
TEST(DaemonClient, DroppedStreamReceiverDoesNotStallTheReader) {
  GreetedDaemon fake([](FakeConn& conn) {
    auto attach = conn.next();
    ASSERT_TRUE(attach);
    auto probe = conn.next();  // sent after the receiver was dropped
    ASSERT_TRUE(probe);
    for (std::uint64_t i = 0; i < 3 * kStreamQueueSize; ++i) conn.send(output_frame(attach->id, i));
    conn.send({probe->id, false, proto::TermListResponse{}});
    conn.next();
  });
  DaemonClient& client = fake.client;
  auto frames = client.call_stream(proto::TermAttachRequest{"s_test", "t_1", 0, {}});
  ASSERT_TRUE(frames);
  *frames = base::Receiver<proto::DaemonFrame>();
  // The receiver was replaced by an empty one just before, which drops the stream's queue.
  expect_list_answer(client);
}

// send_call returns the id at once (2, the first after the hello) without waiting; the
// TermInputResponse is swallowed, and the list call that follows still gets its own answer.
TEST(DaemonClient, DiscardRouteSwallowsItsAnswer) {
  GreetedDaemon fake([](FakeConn& conn) {
    auto input = conn.next();
    auto list = conn.next();
    ASSERT_TRUE(input && list);
    EXPECT_TRUE(std::holds_alternative<proto::TermInputRequest>(input->call));
    conn.send({input->id, false, proto::TermInputResponse{}});
    conn.send({list->id, false, proto::TermListResponse{}});
    conn.next();
  });
  DaemonClient& client = fake.client;
  auto id = client.send_call(proto::TermInputRequest{"s_test", "t_1", "ls\r"},
                             ReplyRoute{ReplyRoute::Discard{}});
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 2u);
  expect_list_answer(client);
}

// The fake reads both calls, sends one output frame for the stream and shuts the connection
// without answering the list call.
TEST(DaemonClient, ClosedConnectionEndsWaitingCallsAndLaterOnes) {
  GreetedDaemon fake([](FakeConn& conn) {
    auto attach = conn.next();
    auto waiting = conn.next();
    ASSERT_TRUE(attach && waiting);
    conn.send(output_frame(attach->id, 7));
    conn.close();
  });
  DaemonClient& client = fake.client;
  auto frames = client.call_stream(proto::TermAttachRequest{"s_test", "t_1", 0, {}});
  ASSERT_TRUE(frames);
  auto waiting = client.call(list_request());
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error(), ClientError::closed());
  EXPECT_EQ(client_error_hint(waiting.error()), "the daemon may have stopped: `kiv daemon status`");
  // The stream keeps what was queued, then ends.
  auto kept = frames->recv_until(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(kept);
  EXPECT_EQ(offset_of(*kept), 7u);
  EXPECT_EQ(frames->recv_until(std::chrono::steady_clock::now() + 5s).error(),
            base::RecvError::kClosed);
  // The reader is gone: a new call ends at once instead of waiting for ever.
  auto later = client.call(list_request());
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), ClientError::closed());
  auto later_stream = client.call_stream(list_request());
  ASSERT_FALSE(later_stream);
  EXPECT_EQ(later_stream.error(), ClientError::closed());
}

// The id is a string and an unknown field is present, so the frame does not decode; the client
// ends the connection and the call fails as closed.
TEST(DaemonClient, BadFrameFromTheDaemonClosesTheConnection) {
  GreetedDaemon fake([](FakeConn& conn) {
    auto call = conn.next();
    ASSERT_TRUE(call);
    conn.send_raw("{\"id\":\"2\",\"nonsense\":true}\n");
    conn.next();
  });
  DaemonClient& client = fake.client;
  auto answer = client.call(list_request());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ClientError::closed());
}

// A payload of 1 MiB plus the JSON around it is over the frame limit. The refused call still used
// id 2, so the fake's next frame is id 3, and its answer to id 2 finds no route.
TEST(DaemonClient, OversizeRequestIsRefusedWithoutWritingAnything) {
  GreetedDaemon fake([](FakeConn& conn) {
    auto next = conn.next();
    ASSERT_TRUE(next);
    // Nothing of call 2 reached the stream: the next frame is call 3, intact.
    EXPECT_EQ(next->id, 3u);
    conn.send({2, false, proto::TermInputResponse{}});  // no route left for it
    conn.send({next->id, false, proto::TermListResponse{}});
    conn.next();
  });
  DaemonClient& client = fake.client;
  proto::TermInputRequest huge{"s_test", "t_1", std::string(1024 * 1024, 'x')};
  auto refused = client.call(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ClientError::Kind::kSocket);
  EXPECT_TRUE(refused.error().text().starts_with("daemon socket: frame of "));
  EXPECT_TRUE(refused.error().text().ends_with(" bytes is over the 1048576 byte limit"));
  expect_list_answer(client);
}

// Each of the 40 callers asks about its own term id and the fake echoes it back, so the matched
// count shows each answer reached the caller that asked.
TEST(DaemonClient, ConcurrentCallsAreMatchedById) {
  constexpr int kCalls = 40;
  // The first caller may be reading for everyone: its answer coming first or last must not
  // leave the others without a reader.
  for (const bool reverse : {true, false}) {
    SCOPED_TRACE(reverse ? "answered in reverse order" : "answered in the order asked");
    GreetedDaemon fake([&](FakeConn& conn) {
      std::vector<proto::ClientFrame> calls;
      for (int i = 0; i < kCalls; ++i) {
        auto call = conn.next();
        ASSERT_TRUE(call);
        calls.push_back(*call);
      }
      // The fake reads all 40 calls before answering any, then answers them in reverse or in
      // arrival order.
      if (reverse) std::ranges::reverse(calls);
      // Each answer echoes its term id back.
      for (const auto& call : calls) {
        const auto& kill = std::get<proto::TermKillRequest>(call.call);
        proto::TermInfo info;
        info.id = kill.term_id;
        conn.send({call.id, false, proto::TermKillResponse{info}});
      }
      conn.next();
    });
    DaemonClient& client = fake.client;
    std::vector<std::jthread> callers;
    std::atomic<int> matched = 0;
    const auto deadline = std::chrono::steady_clock::now() + platform::test_patience();
    for (int i = 0; i < kCalls; ++i) {
      callers.emplace_back([&, i] {
        const std::string term = "t_" + std::to_string(i);
        auto answer = client.call(proto::TermKillRequest{"s_test", term, false}, deadline);
        ASSERT_TRUE(answer) << answer.error().text();
        if (std::get<proto::TermKillResponse>(*answer).term->id == term) ++matched;
      });
    }
    // Clearing the vector joins every caller thread before the count is checked.
    callers.clear();
    EXPECT_EQ(matched, kCalls);
  }
}

// abandon from another thread ends a call that has no deadline; the call returns closed.
TEST(DaemonClient, AbandonEndsACallWaitingWithoutADeadline) {
  std::atomic<bool> call_seen = false;
  GreetedDaemon fake([&](FakeConn& conn) {
    ASSERT_TRUE(conn.next());  // never answered
    call_seen = true;
    conn.next();
  });
  DaemonClient& client = fake.client;
  std::atomic<bool> done = false;
  std::expected<proto::Answer, ClientError> answer;
  std::jthread caller([&] {
    answer = client.call(list_request());
    done = true;
  });
  ASSERT_TRUE(platform::eventually([&] { return call_seen.load(); }));
  client.abandon();
  ASSERT_TRUE(platform::eventually([&] { return done.load(); }));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), ClientError::closed());
}

// A call that waits for its answer while nothing else is pending reads it itself; a stream
// started meanwhile must go on being served once that call has its answer.
TEST(DaemonClient, StreamStartedWhileACallWaitsGoesOnAfterTheCall) {
  std::atomic<bool> list_seen = false;
  // The list answer is sent between stream frames 0 and 1, so the call reading its own answer
  // meets frame 0 first and frames 1 and 2 come after it is done.
  GreetedDaemon fake([&](FakeConn& conn) {
    auto list = conn.next();
    ASSERT_TRUE(list);
    list_seen = true;
    auto attach = conn.next();
    ASSERT_TRUE(attach);
    conn.send(output_frame(attach->id, 0));
    conn.send({list->id, false, proto::TermListResponse{}});
    conn.send(output_frame(attach->id, 1));
    conn.send(output_frame(attach->id, 2, true));
    conn.next();
  });
  DaemonClient& client = fake.client;
  std::expected<proto::Answer, ClientError> listed;
  std::jthread caller([&] { listed = client.call(list_request()); });
  ASSERT_TRUE(platform::eventually([&] { return list_seen.load(); }));
  auto frames = client.call_stream(proto::TermAttachRequest{"s_test", "t_1", 0, {}});
  ASSERT_TRUE(frames);
  for (std::uint64_t i = 0; i < 3; ++i) {
    auto frame = frames->recv_until(std::chrono::steady_clock::now() + platform::test_patience());
    ASSERT_TRUE(frame) << "frame " << i;
    EXPECT_EQ(offset_of(*frame), i);
  }
  caller.join();
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_TRUE(std::holds_alternative<proto::TermListResponse>(*listed));
}

// A stream nobody drains holds up whoever reads the connection; a call that was reading its own
// answer when the stream started must still give up at its deadline.
TEST(DaemonClient, CallKeepsItsDeadlineBesideAStreamNobodyDrains) {
  std::atomic<bool> list_seen = false;
  // The stream's queue overflows while the list call is reading, so the reader is held up on the
  // full queue.
  GreetedDaemon fake([&](FakeConn& conn) {
    auto list = conn.next();
    ASSERT_TRUE(list);
    list_seen = true;
    auto attach = conn.next();
    ASSERT_TRUE(attach);
    // More than the stream's queue holds, yet few enough bytes to sit in the socket's buffer.
    for (std::uint64_t i = 0; i < kStreamQueueSize + 16; ++i)
      conn.send(output_frame(attach->id, i));
    EXPECT_FALSE(conn.next());  // the list call timed out and ended the connection
  });
  DaemonClient& client = fake.client;
  std::atomic<bool> done = false;
  std::expected<proto::Answer, ClientError> listed;
  std::jthread caller([&] {
    listed = client.call(list_request(), std::chrono::steady_clock::now() + 500ms);
    done = true;
  });
  ASSERT_TRUE(platform::eventually([&] { return list_seen.load(); }));
  auto frames = client.call_stream(proto::TermAttachRequest{"s_test", "t_1", 0, {}});
  ASSERT_TRUE(frames);
  // EXPECT rather than ASSERT so that the receiver is still dropped and the caller joined even if
  // the call never returns on time.
  EXPECT_TRUE(platform::eventually([&] { return done.load(); }));
  *frames = base::Receiver<proto::DaemonFrame>();  // lets a reader stuck on the queue go on
  // The receiver was dropped just before, so a reader blocked on the stream's queue can return and
  // the caller thread can end.
  caller.join();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), ClientError::timed_out());
}

}  // namespace
}  // namespace kiv::ipc
