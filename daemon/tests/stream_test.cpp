// Terminal attachment streams: their endings, slow readers, re-used ids and closing.

#include <gtest/gtest.h>

#include "daemon/tests/daemon_fixture.hpp"

namespace kiv::daemon::testing {
namespace {

// The helpers work on top of DaemonCallTest's connected `client` and its session `s`.
class StreamTest : public DaemonCallTest {
 protected:
  /// The terminal's number of attached clients, as term_list reports it.
  std::uint32_t attached(const std::string& id) {
    // The question goes over the fixture's own connection, not the raw one under test, so reading
    // the count never consumes frames of the stream being checked.
    auto answer = client.call(proto::TermListRequest{s});
    // 999 matches no count a test waits for, so a failed call or an unknown id never looks like 0
    // or 1.
    if (!answer) return 999;
    for (const auto& term : std::get<proto::TermListResponse>(*answer).terms) {
      if (term.id == id) return term.attached;
    }
    return 999;
  }

  // Gives null when the frame carries another kind of answer, such as an error.
  static const proto::TermAttachResponse* event_of(const proto::DaemonFrame& frame) {
    return std::get_if<proto::TermAttachResponse>(&frame.answer);
  }
};

TEST_F(StreamTest, AStreamEndsWithTheExitMarkedEnd) {
  if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  std::string id = create_term({test_child_program(), "print", "hello", "exit", "3"});
  auto stream = client.call_stream(proto::TermAttachRequest{s, id, 0, std::nullopt});
  ASSERT_TRUE(stream.has_value()) << stream.error().text();
  std::vector<proto::DaemonFrame> frames;
  // The loop ends when recv_until gives no value, either because the stream has ended or because
  // its 10 s deadline has passed.
  while (auto frame = stream->recv_until(std::chrono::steady_clock::now() + 10s)) {
    frames.push_back(std::move(*frame));
  }
  // At least two frames are needed: the TermAttached frame first and the exit frame last.
  ASSERT_GE(frames.size(), 2u);
  auto* first = event_of(frames.front());
  ASSERT_NE(first, nullptr);
  auto* attached = std::get_if<proto::TermAttached>(&first->event);
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(attached->term->id, id);
  std::string output;
  // Every frame but the last must be unended. Output can be split across several TermOutput
  // pieces, so they are joined before searching for "hello".
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    EXPECT_FALSE(frames[i].end);
    if (auto* piece = std::get_if<proto::TermOutput>(&event_of(frames[i])->event)) {
      output += piece->data;
    }
  }
  EXPECT_NE(output.find("hello"), std::string::npos) << output;
  EXPECT_TRUE(frames.back().end);
  auto* exit = std::get_if<proto::TermExit>(&event_of(frames.back())->event);
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->exit_code, 3);
}

TEST_F(StreamTest, DetachEndsTheStreamWithAnEmptyFinalFrame) {
  std::string id = create_term({test_child_program(), "sleep", "30"});
  // RawClient lets the test choose the call ids, so the frames of the attach (10) and the detach
  // (11) can be told apart on one connection.
  RawClient raw(daemon.daemon()->endpoint);
  std::string rs = raw.hello(daemon.token());
  raw.send(10, proto::TermAttachRequest{rs, id, 0, std::nullopt});
  auto first = raw.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->id, 10u);
  // The wait ensures the subscriber is registered before detaching, so the detach has something to
  // remove.
  ASSERT_TRUE(eventually([&] { return attached(id) == 1; }));

  raw.send(11, proto::TermDetachRequest{rs, id});
  bool detach_answered = false;
  bool stream_ended = false;
  // The detach answer and the stream's end can arrive in either order, so the loop waits for both.
  while (!(detach_answered && stream_ended)) {
    auto frame = raw.next();
    ASSERT_TRUE(frame.has_value());
    if (frame->id == 11) {
      EXPECT_NE(std::get_if<proto::TermDetachResponse>(&frame->answer), nullptr);
      EXPECT_FALSE(frame->end);
      detach_answered = true;
    } else {
      ASSERT_EQ(frame->id, 10u);
      if (!frame->end) continue;  // output that was already on its way
      ASSERT_NE(event_of(*frame), nullptr);
      // A detached stream ends with an empty event (monostate) rather than TermExit, since the
      // terminal keeps running.
      EXPECT_TRUE(std::holds_alternative<std::monostate>(event_of(*frame)->event));
      stream_ended = true;
    }
  }
  EXPECT_EQ(attached(id), 0u);
}

TEST_F(StreamTest, ASlowReaderIsDroppedAndItsStreamEndsWithoutAnExit) {
  if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  // `yes` writes without end, so output keeps arriving while the client reads nothing.
  std::string id = create_term({"yes", "a fairly long line of output to fill the queues sooner"});
  RawClient raw(daemon.daemon()->endpoint);
  std::string rs = raw.hello(daemon.token());
  raw.send(20, proto::TermAttachRequest{rs, id, 0, std::nullopt});
  auto first = raw.next();
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->id, 20u);
  // From here the client reads nothing: the connection's queue fills, the subscriber stops
  // taking output, and once the terminal's buffer has moved past it the host drops it.
  ASSERT_TRUE(eventually([&] { return attached(id) == 0; }));
  // The count starts at 1 because the first frame has already been read.
  std::size_t frames = 1;
  std::size_t output_bytes = 0;
  // Drains everything that was queued before the drop, counting output bytes, until the frame
  // marked end.
  for (;;) {
    auto frame = raw.next();
    ASSERT_TRUE(frame.has_value()) << "after " << frames << " frames";
    ++frames;
    ASSERT_EQ(frame->id, 20u);
    ASSERT_NE(event_of(*frame), nullptr);
    if (auto* output = std::get_if<proto::TermOutput>(&event_of(*frame)->event)) {
      output_bytes += output->data.size();
    }
    if (!frame->end) continue;
    // A dropped reader's stream also ends with monostate and no exit, because only the subscriber
    // was removed and the terminal keeps running.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(event_of(*frame)->event));
    break;
  }
  // Dropped only once its connection's queue was full: what that held still arrives.
  EXPECT_GT(output_bytes, DaemonLimits{}.outgoing_bytes / 2);
}

// Three attaches reuse call id 30 on one connection. Each gets a TermAttached answer, but only one
// subscriber may remain.
TEST_F(StreamTest, AReusedCallIdReplacesItsAttachment) {
  // Before the mend the first subscriber stayed on the terminal with nobody reading it.
  std::string id = create_term({test_child_program(), "sleep", "30"});
  RawClient raw(daemon.daemon()->endpoint);
  std::string rs = raw.hello(daemon.token());
  for (int round = 0; round < 3; ++round) {
    raw.send(30, proto::TermAttachRequest{rs, id, 0, std::nullopt});
    auto frame = raw.next();
    ASSERT_TRUE(frame.has_value());
    ASSERT_NE(event_of(*frame), nullptr);
    EXPECT_TRUE(std::holds_alternative<proto::TermAttached>(event_of(*frame)->event));
  }
  // eventually allows the older subscriber to be removed after the new TermAttached has already
  // arrived.
  EXPECT_TRUE(eventually([&] { return attached(id) == 1; })) << attached(id);
}

TEST_F(StreamTest, ClosingTheConnectionStopsEveryAttachment) {
  std::string one = create_term({test_child_program(), "sleep", "30"});
  // The other has output to stream while its connection closes.
  std::vector<std::string> chatty{test_child_program()};
  // 200 print/tick pairs ahead of the sleep keep output flowing while the connection closes.
  for (int i = 0; i < 200; ++i) chatty.insert(chatty.end(), {"print", "tick"});
  chatty.insert(chatty.end(), {"sleep", "30"});
  std::string two = create_term(chatty);
  {
    // The RawClient lives only in this block, so leaving the block closes its connection.
    RawClient raw(daemon.daemon()->endpoint);
    std::string rs = raw.hello(daemon.token());
    raw.send(40, proto::TermAttachRequest{rs, one, 0, std::nullopt});
    raw.send(41, proto::TermAttachRequest{rs, two, 0, std::nullopt});
    // Both attachments must be live before the close; otherwise the later checks for 0 would pass
    // without testing anything.
    ASSERT_TRUE(eventually([&] { return attached(one) == 1 && attached(two) == 1; }));
  }
  EXPECT_TRUE(eventually([&] { return attached(one) == 0 && attached(two) == 0; }));
  // The closed connection's session must also go, leaving only the fixture's client.
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(daemon.daemon()->sessions_mu);
    return daemon.daemon()->sessions.size() == 1;  // only this fixture's client
  }));
}

}  // namespace
}  // namespace kiv::daemon::testing
