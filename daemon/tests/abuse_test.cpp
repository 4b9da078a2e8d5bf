// The daemon against hostile or careless clients: each case used to crash it, wedge it or
// let it grow without bound. The limits are made small so that each is reached in seconds.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/tests/daemon_fixture.hpp"
#include "pty/tests/fake_console.hpp"

namespace kiv::daemon::testing {
namespace {

constexpr std::size_t kSmall = 64 * 1024;

class AbuseTest : public ::testing::Test {
 protected:
  DaemonOptions small_limits() {
    DaemonOptions options;
    options.limits.hello_timeout = 500ms;
    options.limits.max_connections = 6;
    options.limits.max_attachments = 2;
    options.limits.outgoing_bytes = kSmall;
    options.term_limits.max_terms = 3;
    options.term_limits.pending_input_bytes = kSmall;
    options.fail_thread_start = [this] { return fail_threads.load(); };
    return options;
  }

  /// The answer to one call on `raw` (streams aside).
  proto::DaemonFrame call(RawClient& raw, std::uint64_t id, proto::Call request) {
    raw.send(id, std::move(request));
    auto frame = raw.next();
    if (!frame) return proto::DaemonFrame{};
    EXPECT_EQ(frame->id, id);
    return *frame;
  }

  std::string create(RawClient& raw, const std::string& session, std::vector<std::string> argv) {
    auto frame = call(raw, 900,
                      proto::TermCreateRequest{session, std::move(argv), "", std::nullopt, "", {}});
    auto* created = std::get_if<proto::TermCreateResponse>(&frame.answer);
    if (!created || !created->term) {
      ADD_FAILURE() << "create: " << error_of(frame).message;
      return {};
    }
    return created->term->id;
  }

  std::vector<proto::TermInfo> list(RawClient& raw, const std::string& session) {
    auto frame = call(raw, 901, proto::TermListRequest{session});
    auto* listed = std::get_if<proto::TermListResponse>(&frame.answer);
    if (!listed) {
      ADD_FAILURE() << "list: " << error_of(frame).message;
      return {};
    }
    return listed->terms;
  }

  std::uint32_t attached(RawClient& raw, const std::string& session, const std::string& id) {
    for (const auto& term : list(raw, session)) {
      if (term.id == id) return term.attached;
    }
    return 0;
  }

  std::atomic<bool> fail_threads{false};
  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon{home, small_limits()};
};

TEST_F(AbuseTest, ConnectionsThatDoNotSayHelloInTimeAreClosed) {
  // Each such connection used to hold two threads for ever: 16,278 of them crashed the daemon.
  const std::string kSent[] = {"", R"({"id":"1","hello":{"protocolVer)"};
  std::vector<std::unique_ptr<RawClient>> silent;
  for (const auto& sent : kSent) {
    silent.push_back(std::make_unique<RawClient>(daemon.daemon()->endpoint));
    if (!sent.empty()) silent.back()->send_bytes(sent);
  }
  auto [greeted, session] = greeted_client(daemon);
  for (std::size_t i = 0; i < silent.size(); ++i) {
    SCOPED_TRACE(kSent[i].empty() ? "silent" : "half a hello");
    auto frame = silent[i]->next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->id, 0u);
    EXPECT_EQ(error_of(*frame).code, "unauthenticated");
    EXPECT_EQ(error_of(*frame).message, "no hello within 500 ms: the connection is closed");
    EXPECT_TRUE(silent[i]->closed());
  }
  // The limit has passed for the greeted connection too; it is served on.
  auto frame = call(*greeted, 2, proto::DaemonStatusRequest{session});
  EXPECT_TRUE(std::holds_alternative<proto::DaemonStatusResponse>(frame.answer))
      << error_of(frame).message;
}

TEST_F(AbuseTest, AConnectionPastTheLimitIsToldSoAndOneLeavingMakesRoom) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(greeted_client(daemon).first);
  RawClient refused(daemon.daemon()->endpoint);
  auto frame = refused.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(error_of(*frame).code, "unavailable");
  EXPECT_EQ(error_of(*frame).message, "the daemon serves 6 connections, its limit");
  EXPECT_TRUE(refused.closed());
  auto logged = logs.wait_for("connection_refused");
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ((*logged)["limit"], 6);

  clients.pop_back();  // a client goes: its place is free as soon as the daemon sees it
  EXPECT_TRUE(eventually([&] {
    auto next = ipc::connect_daemon(home.home(), "abuse-test", "0.1.0");
    return next.has_value();
  }));
}

TEST_F(AbuseTest, AThreadThatCannotStartRefusesOnlyItsConnectionOrAttachment) {
  // A failed thread start used to end the daemon through std::terminate.
  auto [raw, session] = greeted_client(daemon);
  std::string id = create(*raw, session, {test_child_program(), "sleep", "30"});

  fail_threads = true;
  RawClient refused(daemon.daemon()->endpoint);
  auto frame = refused.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(error_of(*frame).code, "unavailable");
  EXPECT_EQ(error_of(*frame).message.find("the daemon cannot start a thread for this connection"),
            0u)
      << error_of(*frame).message;
  EXPECT_TRUE(refused.closed());
  auto no_stream = call(*raw, 10, proto::TermAttachRequest{session, id, 0, std::nullopt});
  EXPECT_EQ(error_of(no_stream).code, "unavailable");
  EXPECT_NE(error_of(no_stream).message.find("cannot start a thread to stream terminal " + id),
            std::string::npos)
      << error_of(no_stream).message;
  EXPECT_EQ(attached(*raw, session, id), 0u) << "the refused attachment is undone";
  auto logged = logs.wait_for("thread_start_failed");
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ((*logged)["level"], "error");

  fail_threads = false;
  auto [again, again_session] = greeted_client(daemon);
  again->send(11, proto::TermAttachRequest{again_session, id, 0, std::nullopt});
  auto stream = again->next();
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(stream->id, 11u);
  EXPECT_EQ(error_of(*stream).code, "(none)");
}

TEST(DaemonFaults, AFaultWhileServingACallEndsThatConnectionAlone) {
  // An exception that escaped a connection's thread ended the daemon and every terminal.
  TempHome home;
  LogCapture logs;
  auto consoles = std::make_shared<pty::testing::FakeBackend>();
  consoles->prepare = [](pty::testing::FakeConsole&) { throw std::runtime_error("console fault"); };
  DaemonOptions options;
  options.consoles = consoles;
  InProcessDaemon daemon(home, options);
  auto [bystander, bystander_session] = greeted_client(daemon);

  auto [faulty, session] = greeted_client(daemon);
  faulty->send(5, proto::TermCreateRequest{session, {"sh"}, "", std::nullopt, "", {}});
  EXPECT_TRUE(faulty->closed());
  auto logged = logs.wait_for("connection_failed");
  ASSERT_TRUE(logged.has_value());
  EXPECT_EQ((*logged)["level"], "error");
  EXPECT_EQ((*logged)["error"], "console fault");

  // The daemon serves on: the connection that was open, and a new one.
  auto answers_status = [](RawClient& client, const std::string& client_session) {
    client.send(6, proto::DaemonStatusRequest{client_session});
    auto frame = client.next();
    return frame && std::holds_alternative<proto::DaemonStatusResponse>(frame->answer);
  };
  EXPECT_TRUE(answers_status(*bystander, bystander_session));
  auto [fresh, fresh_session] = greeted_client(daemon);
  EXPECT_TRUE(answers_status(*fresh, fresh_session));
  EXPECT_EQ(logs.count("connection_failed"), 1u);
}

TEST_F(AbuseTest, TerminalInfoTooLargeForAListingIsRefusedAndTheListStillAnswers) {
  // Two terminals with 600 KB of argv each used to make every listing too large to send.
  auto [raw, session] = greeted_client(daemon);
  struct Case {
    std::string label;
    std::vector<std::string> argv;
    std::string title;
    bool accepted;
  };
  const Case kCases[] = {
      {"600 KB of argv",
       {test_child_program(), "sleep", "30", std::string(600'000, 'a')},
       "",
       false},
      {"900 KB of title", {test_child_program(), "sleep", "30"}, std::string(900'000, 'b'), false},
      // Control characters take six bytes each as written: the bound counts what is sent.
      {"2,000 escaped characters",
       {test_child_program(), "sleep", "30"},
       std::string(2'000, '\x01'),
       false},
      {"a long but fair title",
       {test_child_program(), "sleep", "30"},
       std::string(1'000, 'c'),
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    auto frame =
        call(*raw, 20, proto::TermCreateRequest{session, c.argv, "", std::nullopt, c.title, {}});
    if (c.accepted) {
      EXPECT_TRUE(std::holds_alternative<proto::TermCreateResponse>(frame.answer))
          << error_of(frame).message;
    } else {
      EXPECT_EQ(error_of(frame).code, "invalid_argument");
      EXPECT_NE(error_of(frame).message.find("in a terminal listing, over the limit of 8000"),
                std::string::npos)
          << error_of(frame).message;
    }
  }
  ASSERT_EQ(list(*raw, session).size(), 1u);

  // The host holds three terminals; a fourth waits until one is killed.
  create(*raw, session, {test_child_program(), "sleep", "30"});
  create(*raw, session, {test_child_program(), "sleep", "30"});
  auto full = call(*raw, 21,
                   proto::TermCreateRequest{
                       session, {test_child_program(), "sleep", "30"}, "", std::nullopt, "", {}});
  EXPECT_EQ(error_of(full).code, "unavailable");
  EXPECT_NE(error_of(full).message.find("the daemon holds 3 terminals, its limit"),
            std::string::npos)
      << error_of(full).message;
  auto terms = list(*raw, session);
  ASSERT_EQ(terms.size(), 3u);
  auto killed = call(*raw, 22, proto::TermKillRequest{session, terms[0].id, true});
  ASSERT_TRUE(std::holds_alternative<proto::TermKillResponse>(killed.answer));
  EXPECT_FALSE(create(*raw, session, {test_child_program(), "sleep", "30"}).empty());
}

TEST_F(AbuseTest, InputToAProgramThatNeverReadsIsBoundedAndTheTerminalLivesOn) {
  if (platform::running_under_wine()) {
    GTEST_SKIP() << "wine's pseudo console itself holds a varying amount of unread input (over "
                    "1 MiB seen under load) and once hung this test; run this on Windows itself";
  }
  // Such input used to queue without limit (1.87 GB).
  auto [raw, session] = greeted_client(daemon);
  std::string id = create(*raw, session, {test_child_program(), "sleep", "30"});
  std::string line(1023, 'x');
  line += '\n';  // whole lines, so that the terminal's own buffer fills and stops taking more
  std::string chunk;
  for (int i = 0; i < 8; ++i) chunk += line;
  std::size_t accepted = 0;
  proto::WireError refusal{"(none)", "", "", ""};
  for (int i = 0; i < 256 && refusal.code == "(none)"; ++i) {
    auto frame = call(*raw, 30, proto::TermInputRequest{session, id, chunk});
    refusal = error_of(frame);
    if (refusal.code == "(none)") accepted += chunk.size();
  }
  EXPECT_EQ(refusal.code, "unavailable");
  EXPECT_NE(refusal.message.find("bytes of input its program has not read yet"), std::string::npos)
      << refusal.message;
  EXPECT_LT(accepted, 1024u * 1024u) << "the kernel holds a little, the daemon at most 64 KiB";
  auto terms = list(*raw, session);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].state, proto::TermState::kRunning);
}

TEST_F(AbuseTest, AnAttachmentThatIsNotReadHoldsABoundedNumberOfBytes) {
  if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  // Its queue was bounded in events only: 200 such attachments held 2.1 GB.
  auto [control, session] = greeted_client(daemon);
  std::string id = create(*control, session, {"yes", "a line of output to flood the queues"});
  auto [idle, idle_session] = greeted_client(daemon);
  // From the end of the output: everything it is sent is live.
  idle->send(40, proto::TermAttachRequest{idle_session, id, UINT64_MAX, std::nullopt});
  auto first = idle->next();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(error_of(*first).code, "(none)") << error_of(*first).message;
  // From here it reads nothing, so its queue fills and the terminal host drops it once the
  // terminal's buffer has moved past what it took.
  ASSERT_TRUE(eventually([&] { return attached(*control, session, id) == 0; }));
  std::size_t live_bytes = 0;
  for (;;) {
    auto frame = idle->next();
    ASSERT_TRUE(frame.has_value());
    auto* event = std::get_if<proto::TermAttachResponse>(&frame->answer);
    ASSERT_NE(event, nullptr) << error_of(*frame).message;
    if (auto* output = std::get_if<proto::TermOutput>(&event->event)) {
      live_bytes += output->data.size();
    }
    if (frame->end) break;
  }
  // Its connection's queue holds 64 KiB, the terminal nothing of its own (the attachment reads
  // the terminal's buffer); the sockets between the two sides hold some more. Bounded in
  // events only, this was several MiB.
  EXPECT_LT(live_bytes, 2u * 1024u * 1024u);
}

TEST_F(AbuseTest, EndedAttachmentsAreForgottenAndALiveOneCountsAgainstTheLimit) {
  // Every ended attachment used to keep its thread until the connection closed.
  auto [raw, session] = greeted_client(daemon);
  std::string id = create(*raw, session, {test_child_program(), "sleep", "30"});
  for (std::uint64_t round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    raw->send(100 + round, proto::TermAttachRequest{session, id, 0, std::nullopt});
    auto attached_frame = raw->next();
    ASSERT_TRUE(attached_frame.has_value());
    ASSERT_EQ(error_of(*attached_frame).code, "(none)") << error_of(*attached_frame).message;
    raw->send(200 + round, proto::TermDetachRequest{session, id});
    bool answered = false;
    bool ended = false;
    while (!answered || !ended) {
      auto frame = raw->next();
      ASSERT_TRUE(frame.has_value());
      answered = answered || frame->id == 200 + round;
      ended = ended || (frame->id == 100 + round && frame->end);
    }
  }
  for (std::uint64_t call_id : {300u, 301u}) {
    raw->send(call_id, proto::TermAttachRequest{session, id, 0, std::nullopt});
    auto frame = raw->next();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(error_of(*frame).code, "(none)");
  }
  auto third = call(*raw, 302, proto::TermAttachRequest{session, id, 0, std::nullopt});
  EXPECT_EQ(error_of(third).code, "unavailable");
  EXPECT_EQ(error_of(third).message, "this connection holds 2 attachments, its limit");
}

TEST_F(AbuseTest, SecretNamesThatNameNoVariableAreInvalid) {
  auto [raw, session] = greeted_client(daemon);
  const std::string kNames[] = {"", "A=B", std::string("HOME\0X", 6)};
  for (const auto& name : kNames) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto frame =
        call(*raw, 50,
             proto::TermCreateRequest{
                 session, {test_child_program(), "sleep", "30"}, "", std::nullopt, "", {name}});
    EXPECT_EQ(error_of(frame).code, "invalid_argument");
  }
  EXPECT_TRUE(list(*raw, session).empty());
}

}  // namespace
}  // namespace kiv::daemon::testing
