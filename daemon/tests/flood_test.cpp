// Clients that stall, resume, detach and leave while terminals flood them: the daemon serves
// on, and every stream is gapless until it ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "daemon/tests/daemon_fixture.hpp"
#include "pty/src/term_config.hpp"

namespace kiv::daemon::testing {
namespace {

/// What the flooding program writes, over and over (the console ends each line with CR LF).
constexpr std::string_view kLine =
    "a line of seventy characters that a terminal floods its attachments..";
const std::string kPattern = std::string(kLine) + "\r\n";

constexpr std::size_t kLagRoom = 256 * 1024;
const std::uint64_t kBuffer = pty::TermConfig{}.buffer_limit;

DaemonOptions flood_limits() {
  DaemonOptions options;
  options.limits.outgoing_bytes = 64 * 1024;
  options.term_limits.lag_room = kLagRoom;
  return options;
}

/// One attachment's stream as its client sees it: each piece must start where the last one
/// ended and hold the flood's bytes for its offsets.
class StreamCheck {
 public:
  explicit StreamCheck(std::uint64_t from) : next_(from) {}

  void take(const proto::TermOutput& piece) {
    EXPECT_EQ(piece.offset, next_) << "a gap or a repeat";
    for (std::size_t i = 0; i < piece.data.size(); ++i) {
      if (piece.data[i] != kPattern[(piece.offset + i) % kPattern.size()]) {
        ADD_FAILURE() << "a byte from elsewhere in the stream at " << piece.offset + i;
        break;
      }
    }
    next_ = piece.offset + piece.data.size();
  }

 private:
  std::uint64_t next_;
};

/// A raw client attached to one terminal under call id kStream.
class Attached {
 public:
  static constexpr std::uint64_t kStream = 10;

  Attached(InProcessDaemon& daemon, const std::string& term_id) : term_id_(term_id) {
    auto [raw, session] = greeted_client(daemon);
    raw_ = std::move(raw);
    session_ = std::move(session);
    raw_->send(kStream, proto::TermAttachRequest{session_, term_id_, 0, std::nullopt});
    auto first = raw_->next();
    EXPECT_TRUE(first && first->id == kStream);
    const auto* response = first ? std::get_if<proto::TermAttachResponse>(&first->answer) : nullptr;
    const auto* attached = response ? std::get_if<proto::TermAttached>(&response->event) : nullptr;
    if (!attached) {
      ADD_FAILURE() << "attach refused: " << (first ? error_of(*first).message : "no answer");
      ended_ = true;
      return;
    }
    check_.emplace(attached->replay_from);
  }

  bool ended() const { return ended_; }

  /// Reads up to `frames` frames of the stream (fewer once it ends).
  void read(int frames) {
    for (int i = 0; i < frames && !ended_; ++i) take_frame();
  }

  /// Asks to detach, reading nothing yet.
  void send_detach() {
    if (ended_ || detach_asked_) return;
    raw_->send(kStream + 1, proto::TermDetachRequest{session_, term_id_});
    detach_asked_ = true;
  }

  /// Reads to the end of the stream, and to the detach answer when one was asked for.
  void read_to_end() {
    while (!ended_ || detach_asked_) {
      auto frame = take_frame();
      if (!frame) return;
      if (frame->id == kStream + 1) detach_asked_ = false;
    }
  }

  void detach() {
    send_detach();
    read_to_end();
  }

  /// Leaves without a word, mid-stream.
  void close() {
    raw_.reset();
    ended_ = true;
  }

 private:
  std::optional<proto::DaemonFrame> take_frame() {
    auto frame = raw_->next();
    if (!frame) {
      ended_ = true;
      detach_asked_ = false;
      return std::nullopt;
    }
    if (frame->id != kStream) return frame;
    const auto* response = std::get_if<proto::TermAttachResponse>(&frame->answer);
    if (!response) {
      ADD_FAILURE() << "the stream answered " << proto::debug_string(frame->answer);
    } else if (const auto* piece = std::get_if<proto::TermOutput>(&response->event)) {
      check_->take(*piece);
    }
    if (frame->end) {
      // The stream of a flood that never exits ends empty: detached, or dropped behind.
      EXPECT_TRUE(!response || std::holds_alternative<std::monostate>(response->event));
      ended_ = true;
    }
    return frame;
  }

  std::string term_id_;
  std::unique_ptr<RawClient> raw_;
  std::string session_;
  std::optional<StreamCheck> check_;
  bool ended_ = false;
  bool detach_asked_ = false;  // and not answered yet
};

class FloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::running_under_wine()) GTEST_SKIP() << kWinePseudoConsole;
  }

  std::string create_flood() {
    auto answer = watcher.call(
        proto::TermCreateRequest{session, {"yes", std::string(kLine)}, "", std::nullopt, "", {}});
    const auto* created = answer ? std::get_if<proto::TermCreateResponse>(&*answer) : nullptr;
    if (!created || !created->term) {
      ADD_FAILURE() << "create: " << (answer ? "no terminal" : answer.error().text());
      return {};
    }
    return created->term->id;
  }

  /// The terminal's output end, from `client`; none (and a failed test) when it is not listed.
  static std::optional<std::uint64_t> output_end(ipc::DaemonClient& client, const std::string& id) {
    auto answer = client.call(proto::TermListRequest{client.hello().session_id});
    const auto* listed = answer ? std::get_if<proto::TermListResponse>(&*answer) : nullptr;
    if (listed) {
      for (const auto& term : listed->terms) {
        if (term.id == id) return term.output_end;
      }
    }
    ADD_FAILURE() << "terminal " << id << " is not listed";
    return std::nullopt;
  }

  /// Waits until the terminal has written `more` bytes beyond what it had written when asked:
  /// a reader that stalls meanwhile falls that far behind.
  static void wait_for_output(ipc::DaemonClient& client, const std::string& id,
                              std::uint64_t more) {
    const auto mark = output_end(client, id);
    if (!mark) return;
    EXPECT_TRUE(eventually([&] { return output_end(client, id).value_or(0) >= *mark + more; }));
  }

  void expect_serving() {
    auto status = watcher.call(proto::DaemonStatusRequest{session});
    EXPECT_TRUE(status.has_value()) << status.error().text();
    EXPECT_EQ(logs.count("connection_failed"), 0u);
  }

  TempHome home;
  LogCapture logs;
  InProcessDaemon daemon{home, flood_limits()};
  ipc::DaemonClient watcher = daemon.connect();
  std::string session = watcher.hello().session_id;
};

TEST_F(FloodTest, StalledReadersThatResumeDetachAndStallAgainGetGaplessStreams) {
  // Before the mend an attachment that detached while output saved for it was still unread
  // read past what it held once the buffer moved on, and the daemon died.
  const std::string id = create_flood();
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < 8; ++i) {
    readers.emplace_back([&, i] {
      ipc::DaemonClient own_watch = daemon.connect();
      Attached reader(daemon, id);
      // Each stalls a different way past the buffer: some within the lag room, some beyond.
      wait_for_output(own_watch, id, kBuffer + i * kLagRoom / 3);
      reader.read(4);
      reader.send_detach();
      wait_for_output(own_watch, id, 2 * kBuffer);
      reader.read_to_end();
    });
  }
  for (auto& reader : readers) reader.join();
  expect_serving();
}

TEST_F(FloodTest, RandomlyAttachingStallingDetachingAndLeavingClientsLeaveTheDaemonServing) {
  const std::vector<std::string> floods = {create_flood(), create_flood()};
  constexpr std::uint32_t kSeed = 20261216;
  std::vector<std::thread> clients;
  for (std::uint32_t c = 0; c < 16; ++c) {
    clients.emplace_back([&, c] {
      SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", client " << c);
      std::mt19937 random(kSeed + c);
      auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
      };
      ipc::DaemonClient own_watch = daemon.connect();
      for (int round = 0; round < 4 && !::testing::Test::HasFailure(); ++round) {
        const std::string& id = floods[static_cast<std::size_t>(pick(0, 1))];
        Attached client(daemon, id);
        for (int step = 0; step < 6 && !client.ended(); ++step) {
          switch (pick(0, 3)) {
            case 0: client.read(pick(1, 40)); break;
            case 1:
              wait_for_output(own_watch, id, static_cast<std::uint64_t>(pick(0, 3)) * kBuffer / 2);
              break;
            case 2: client.detach(); break;
            default:
              client.close();
              step = 6;
              break;
          }
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  expect_serving();
}

}  // namespace
}  // namespace kiv::daemon::testing
