// The terminal host on a scripted console: creation, output and replay, input, exit, kill.

#include "pty/src/term_manager.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pty/tests/fake_console.hpp"
#include "pty/tests/test_support.hpp"

namespace kiv::pty {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class TermManagerTest : public ::testing::Test {
 protected:
  // The fake shell is what an empty argv must run. The 200 ms grace and 300 ms hard-kill wait keep
  // the kill tests short. The buffer limit defaults to 2 MiB.
  static TermConfig config(std::uint64_t buffer_limit = 2 * 1024 * 1024) {
    TermConfig c;
    c.default_cwd = std::filesystem::temp_directory_path().string();
    c.shell = "fake-shell";
    c.kill_grace = 200ms;
    c.hard_kill_wait = 300ms;
    c.buffer_limit = buffer_limit;
    return c;
  }

  // Replaces any earlier host, destroying it and its terminals. The log sink parses each JSON
  // line, drops its "at" field so whole events can be compared, and holds its own reference to
  // `logged`.
  void make_host(TermConfig c, std::function<std::string()> draw_id = new_term_id) {
    c.log = log::Log(kPtyModule, [logged = logged](std::string_view line) {
      nlohmann::json event = nlohmann::json::parse(line);
      event.erase("at");
      std::lock_guard lock(logged->mu);
      logged->events.push_back(std::move(event));
    });
    host = std::make_unique<TermManager>(std::move(c), backend, std::move(draw_id));
  }
  /// Whether the host has logged `event` (its fields and "level") under its module.
  bool has_logged(nlohmann::json event) const {
    // Equality is on the whole object, so `event` must list every field the host logs except "at"
    // and "module".
    event["module"] = kPtyModule;
    std::lock_guard lock(logged->mu);
    return std::ranges::find(logged->events, event) != logged->events.end();
  }
  void SetUp() override { make_host(config()); }
  // Some tests leave `host` reset or replaced, so it is checked before closing.
  void TearDown() override {
    if (host) host->close_all_terms();
  }

  // On failure this records a non-fatal failure and returns an empty TermInfo, so the test goes
  // on.
  proto::TermInfo open(TermSpec spec = {}) {
    auto info = host->create_term(std::move(spec));
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().text());
    return info.value_or(proto::TermInfo{});
  }

  /// Pushes `bytes` and waits until the terminal's output end has moved past them.
  void output(FakeConsole& console, const std::string& id, std::string bytes) {
    std::uint64_t before = snapshot_term(*host->find_term(id).value()).output_end;
    std::uint64_t size = bytes.size();
    console.push_output(std::move(bytes));
    ASSERT_TRUE(eventually(
        [&] { return snapshot_term(*host->find_term(id).value()).output_end == before + size; }));
  }

  /// What the host logged, shared with its log function.
  struct Logged {
    // The sink may be called from the host's terminal threads while the test reads the events.
    mutable std::mutex mu;
    std::vector<nlohmann::json> events;
  };
  // Members are destroyed in reverse order, so the host goes before the backend and log it uses.
  std::shared_ptr<Logged> logged = std::make_shared<Logged>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  std::unique_ptr<TermManager> host;
};

// The title is the last component of argv[0]. The pid 4242 is the one the fake console reports for
// every program.
TEST_F(TermManagerTest, CreateReportsTheTerminal) {
  proto::TermInfo info = open({.argv = {"/usr/bin/top", "-b"},
                               .title = "",
                               .env = {},
                               .cwd = "/",
                               .cols = 100,
                               .rows = 30});
  EXPECT_TRUE(info.id.starts_with("t_"));
  EXPECT_EQ(info.title, "top");
  EXPECT_EQ(info.argv, (std::vector<std::string>{"/usr/bin/top", "-b"}));
  EXPECT_EQ(info.cwd, "/");
  EXPECT_EQ(info.size, (proto::TermSize{100, 30}));
  EXPECT_EQ(info.state, proto::TermState::kRunning);
  EXPECT_EQ(info.pid, 4242);
  EXPECT_GT(info.created_at, 0);
  EXPECT_EQ(host->list_terms().size(), 1u);

  // last() is the most recently opened fake console. command() is what the host asked it to start.
  auto command = backend->last()->command().value();
  EXPECT_EQ(command.argv, info.argv);
  EXPECT_EQ(command.cwd, "/");
}

// note_program is called with the pid when a program starts and with no pid when a terminal is
// removed. A creation refused for its cwd notes nothing.
TEST_F(TermManagerTest, EveryProgramStartedAndEveryTerminalRemovedIsNoted) {
  // The daemon records what runs, so that the one after a killed daemon can end it.
  using Notice = std::pair<std::string, std::optional<platform::ProcessId>>;
  auto notices = std::make_shared<std::vector<Notice>>();
  auto notices_mu = std::make_shared<std::mutex>();
  TermConfig c = config();
  // The callback may be called from threads other than the test's, and it keeps the shared list
  // and mutex alive for as long as the host holds it.
  c.note_program = [notices, notices_mu](const std::string& id,
                                         std::optional<platform::ProcessId> pid) {
    std::lock_guard lock(*notices_mu);
    notices->emplace_back(id, pid);
  };
  make_host(std::move(c));
  EXPECT_FALSE(host->create_term({.argv = {"x"}, .cwd = "/no/such/dir"}).has_value());
  const std::string kept = open().id;
  const std::string killed = open().id;
  ASSERT_TRUE(host->kill_term(killed, /*force=*/true).has_value());
  std::lock_guard lock(*notices_mu);
  EXPECT_EQ(*notices, (std::vector<Notice>{{kept, 4242}, {killed, 4242}, {killed, std::nullopt}}));
}

TEST_F(TermManagerTest, EmptyArgvRunsTheConfiguredShellInTheDefaultDirectory) {
  proto::TermInfo info = open();
  EXPECT_EQ(info.argv, (std::vector<std::string>{"fake-shell"}));
  EXPECT_EQ(info.title, "fake-shell");
  EXPECT_EQ(info.cwd, config().default_cwd);
}

// The 80x24 rule comes first, then each side is clamped to 65,535 for the console, while the
// reported size keeps what was asked. For example, 100,000x40 opens a 65,535x40 console but
// reports 100,000x40.
TEST_F(TermManagerTest, SizesFollowThe80x24RuleAndTheConsoleIsClampedOnOpenAndResize) {
  struct Case {
    std::uint32_t cols, rows;
    std::pair<std::uint16_t, std::uint16_t> console;
    proto::TermSize reported;  // the size asked for, not clamped
  };
  const Case cases[] = {
      {0, 50, {80, 24}, {80, 24}},
      {120, 0, {80, 24}, {80, 24}},
      {0, 0, {80, 24}, {80, 24}},
      {100'000, 40, {65'535, 40}, {100'000, 40}},
      {70'000, 10, {65'535, 10}, {70'000, 10}},
      {65'535, 70'000, {65'535, 65'535}, {65'535, 70'000}},
      {132, 43, {132, 43}, {132, 43}},
      {1, 1, {1, 1}, {1, 1}},
  };
  // A single terminal is resized through every case, while each case also opens a new one.
  const std::string resized = open().id;
  auto resized_console = backend->last();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cols << "x" << c.rows);
    proto::TermInfo info = open({.cols = c.cols, .rows = c.rows});
    // opened() records the size each console was opened with; sizes() records each resize of one
    // console.
    EXPECT_EQ(backend->opened().back(), c.console);
    EXPECT_EQ(info.size, c.reported);

    ASSERT_TRUE(host->resize_term(resized, c.cols, c.rows).has_value());
    EXPECT_EQ(resized_console->sizes().back(), c.console);
    EXPECT_EQ(snapshot_term(*host->find_term(resized).value()).size, c.reported);
  }
}

TEST_F(TermManagerTest, EnvironmentHasOneEntryPerNameAndSecretsOverride) {
  proto::TermInfo info = open({.env = {{"API_KEY", "one"}, {"TERM", "dumb"}, {"API_KEY", "two"}}});
  auto env = backend->last()->command().value().env;
  using Env = std::vector<std::pair<std::string, std::string>>;
  // The spec's TERM replaces "xterm-256color" in first place. KIV_TERM_ID stays second, and the
  // later API_KEY value sits in the earlier one's place.
  EXPECT_EQ(env, (Env{{"TERM", "dumb"}, {"KIV_TERM_ID", info.id}, {"API_KEY", "two"}}));
}

// Each request is checked before any console is opened, so a refusal leaves both the terminal list
// and the backend's opened list empty.
TEST_F(TermManagerTest, RefusedRequestsLeaveNoTerminal) {
  struct Case {
    const char* name;
    TermSpec spec;
    PtyError error;
  };
  const Case cases[] = {
      {"cwd is a file", {.cwd = "/dev/null"}, PtyError::start("cwd /dev/null is not a directory")},
      {"cwd missing",
       {.cwd = "/no/such/dir"},
       PtyError::start("cwd /no/such/dir is not a directory")},
      {"NUL in argv",
       {.argv = {"sh", std::string("a\0b", 3)}},
       PtyError::start("argv contains a NUL byte")},
      {"NUL in cwd", {.cwd = std::string("/\0tmp", 5)}, PtyError::start("cwd contains a NUL byte")},
      {"= in a name",
       {.env = {{"A=B", "x"}}},
       PtyError::start("environment name A=B contains \"=\"")},
      {"empty name", {.env = {{"", "x"}}}, PtyError::start("an environment name is empty")},
      {"NUL in a value",
       {.env = {{"A", std::string("x\0", 2)}}},
       PtyError::start("environment value of A contains a NUL byte")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = host->create_term(c.spec);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.error);
  }
  EXPECT_TRUE(host->list_terms().empty());
  EXPECT_TRUE(backend->opened().empty());
  EXPECT_EQ(PtyError::start("cwd /dev/null is not a directory").text(),
            "harness/pty: cannot start the terminal: cwd /dev/null is not a directory");
}

TEST_F(TermManagerTest, ConsoleFailuresAreReportedAndReleased) {
  // Makes the backend's open fail. The error reads "openpty: " followed by the system error's
  // text.
  backend->open_error =
      platform::os_error(platform::OsErrorKind::kTooManyOpen, "open", "/dev/ptmx");
  auto refused = host->create_term({.argv = {"prog"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "harness/pty: openpty: open /dev/ptmx: too many open files");

  backend->open_error.reset();
  // prepare runs on each new fake console before its program is started.
  backend->prepare = [](FakeConsole& console) {
    console.start_error = platform::os_error(platform::OsErrorKind::kNotFound, "spawn", "cmd.exe");
  };
  auto failed = host->create_term({.argv = {"C:\\bin\\cmd.exe"}});
  ASSERT_FALSE(failed.has_value());
  // The program is named once: the system's reason follows it, not its whole error text.
  EXPECT_EQ(failed.error(), PtyError::start("C:\\bin\\cmd.exe: not found"));
  // A start that failed must not keep the console open.
  EXPECT_TRUE(backend->last()->hung_up());
  EXPECT_TRUE(host->list_terms().empty());
}

// Ids are "t_" followed by eight characters from a-z and 2-7, ten characters in all.
TEST(NewTermId, IsTAndEightCharactersOfTheIdAlphabet) {
  for (int i = 0; i < 20; ++i) {
    std::string id = new_term_id();
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 10u);
    EXPECT_TRUE(id.starts_with("t_"));
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567", 2), std::string::npos);
  }
}

// The second draw repeats the first and is drawn again. ids.at throws if more than the three
// listed ids are drawn.
TEST_F(TermManagerTest, DrawnIdsAlreadyInUseAreDrawnAgain) {
  std::vector<std::string> ids = {"t_aaaaaaaa", "t_aaaaaaaa", "t_bbbbbbbb"};
  std::size_t next = 0;
  make_host(config(), [&] { return ids.at(next++); });
  EXPECT_EQ(open().id, "t_aaaaaaaa");
  EXPECT_EQ(open().id, "t_bbbbbbbb");
}

TEST_F(TermManagerTest, ListIsOrderedByCreationThenId) {
  // The ids are drawn in reverse alphabetical order, so id order and creation order disagree. The
  // list must sort by created_at and use the id only among equal times.
  std::vector<std::string> ids = {"t_zzzzzzzz", "t_yyyyyyyy", "t_xxxxxxxx", "t_wwwwwwww"};
  std::size_t next = 0;
  make_host(config(), [&] { return ids.at(next++); });
  for (int i = 0; i < 4; ++i) open();
  auto list = host->list_terms();
  ASSERT_EQ(list.size(), 4u);
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_LT(std::tie(list[i - 1].created_at, list[i - 1].id),
              std::tie(list[i].created_at, list[i].id));
  }
}

TEST_F(TermManagerTest, AFailedResizeKeepsTheStoredSize) {
  auto id = open({.cols = 132, .rows = 43}).id;
  auto console = backend->last();
  console->resize_error = platform::os_error(platform::OsErrorKind::kInvalid, "resize");
  auto failed = host->resize_term(id, 10, 10);
  ASSERT_FALSE(failed.has_value());
  // The error is "resize <id>: " followed by the console's error, and the stored size stays at
  // 132x43.
  EXPECT_EQ(failed.error(), PtyError::other("resize " + id + ": " + console->resize_error->text()));
  EXPECT_EQ(snapshot_term(*host->find_term(id).value()).size, (proto::TermSize{132, 43}));

  // An unknown id is reported as not found before any console is touched.
  EXPECT_EQ(host->resize_term("t_missing1", 1, 1).error(), PtyError::not_found("t_missing1"));
}

// After the exit the size is still stored and the resize still reports success.
TEST_F(TermManagerTest, ResizingAnExitedTerminalStoresTheSize) {
  auto id = open().id;
  backend->last()->finish(exited_with(0));
  ASSERT_TRUE(wait_term_exit(*host->find_term(id).value(), 2000ms));
  ASSERT_TRUE(host->resize_term(id, 90, 30).has_value());
  EXPECT_EQ(snapshot_term(*host->find_term(id).value()).size, (proto::TermSize{90, 30}));
}

TEST_F(TermManagerTest, BufferKeepsTheNewestBytesUpToItsLimit) {
  struct Case {
    std::uint64_t limit;
    std::size_t chunk;
    std::uint64_t held;
  };
  // Limit 1,000 with a 32,768-byte chunk holds the newest 1,000 bytes, so an attachment from 0 has
  // lost 31,768. Limit 0 holds one byte and loses 4. A 1 MiB limit holds the whole chunk.
  const Case cases[] = {{1000, 32'768, 1000}, {0, 5, 1}, {1 << 20, 32'768, 32'768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Each case gets a new host with its limit; the previous one's terminals are closed at the end
    // of the iteration.
    make_host(config(c.limit));
    auto id = open().id;
    std::string chunk(c.chunk, 'x');
    // The last byte differs, so the held tail must end with it.
    chunk.back() = 'y';
    output(*backend->last(), id, chunk);
    auto info = snapshot_term(*host->find_term(id).value());
    EXPECT_EQ(info.output_end, c.chunk);
    EXPECT_EQ(info.output_end - info.buffer_start, c.held);
    auto attached = host->attach_term(id, 0, std::nullopt).value();
    // lost counts the bytes between the asked offset 0 and the buffer start.
    EXPECT_EQ(attached.lost, c.chunk - c.held);
    // Detaching ends the stream, so drain returns right after the replay.
    host->detach_term(id, attached.subscriber_id).value();
    auto events = drain(attached.events);
    EXPECT_EQ(joined_output(events, attached.replay_from), chunk.substr(chunk.size() - c.held));
    host->close_all_terms();
  }
}

TEST_F(TermManagerTest, ReplayStartsWhereAskedWithinWhatTheBufferHolds) {
  make_host(config(1000));
  auto id = open().id;
  std::string all;
  for (int i = 0; i < 3; ++i) {
    std::string chunk(500, static_cast<char>('a' + i));
    all += chunk;
    output(*backend->last(), id, chunk);
  }
  // 1,500 bytes written, the newest 1,000 (offsets 500 to 1,500) kept.
  struct Case {
    const char* name;
    std::uint64_t from;
    std::uint64_t replay_from;
    std::uint64_t lost;
  };
  // An offset past the end becomes 1,500 with nothing lost. An offset before the buffer becomes
  // 500 and loses 500 minus the offset: 499 loses 1.
  const Case cases[] = {
      {"beyond the end", 9'999, 1500, 0},
      {"at the end", 1500, 1500, 0},
      {"inside", 700, 700, 0},
      {"at the buffer start", 500, 500, 0},
      {"before the buffer", 0, 500, 500},
      {"just before the buffer", 499, 500, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto attached = host->attach_term(id, c.from, std::nullopt).value();
    EXPECT_EQ(attached.replay_from, c.replay_from);
    EXPECT_EQ(attached.lost, c.lost);
    EXPECT_EQ(attached.info.output_end, 1500u);
    EXPECT_EQ(attached.info.buffer_start, 500u);
    host->detach_term(id, attached.subscriber_id).value();
    auto events = drain(attached.events);
    // Every piece of an attachment's first delivery is marked as replay.
    for (const auto& event : events) EXPECT_TRUE(std::get<proto::TermOutput>(event).replay);
    EXPECT_EQ(joined_output(events, c.replay_from), all.substr(c.replay_from));
  }
}

TEST_F(TermManagerTest, FiveMebibytesReplayFromZeroIn43Pieces) {
  auto id = open().id;
  auto console = backend->last();
  // 160 chunks of 32,768 bytes are 5,242,880 bytes, and each chunk is a different byte value.
  for (int i = 0; i < 160; ++i) console->push_output(std::string(32'768, static_cast<char>(i)));
  ASSERT_TRUE(eventually(
      [&] { return snapshot_term(*host->find_term(id).value()).output_end == 5u * 1024 * 1024; }));

  auto attached = host->attach_term(id, 0, std::nullopt).value();
  // The 2 MiB buffer keeps the newest 2,097,152 bytes, so the replay starts at 5,242,880 −
  // 2,097,152 = 3,145,728.
  EXPECT_EQ(attached.replay_from, 3'145'728u);
  EXPECT_EQ(attached.lost, 3'145'728u);
  host->detach_term(id, attached.subscriber_id).value();
  auto events = drain(attached.events);
  // The replay goes out in pieces of at most 49,152 bytes. 42 full pieces cover 2,064,384 bytes,
  // which leaves one piece of 32,768.
  ASSERT_EQ(events.size(), 43u);
  for (std::size_t i = 0; i < 42; ++i) {
    EXPECT_EQ(std::get<proto::TermOutput>(events[i]).data.size(), 49'152u);
  }
  EXPECT_EQ(std::get<proto::TermOutput>(events[42]).data.size(), 32'768u);
  EXPECT_EQ(joined_output(events, attached.replay_from).size(), 2'097'152u);
}

TEST_F(TermManagerTest, LiveOutputFollowsTheReplayWithoutGapOrRepeat) {
  auto id = open().id;
  auto console = backend->last();
  output(*console, id, "before ");
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  // The count of attachments includes this one.
  EXPECT_EQ(attached.info.attached, 1u);
  // Output after the attach arrives as a live piece, not replay, starting exactly where the replay
  // ended.
  output(*console, id, "after");
  console->finish(exited_with(7));
  auto events = drain(attached.events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(std::get<proto::TermOutput>(events[0]).replay);
  EXPECT_FALSE(std::get<proto::TermOutput>(events[1]).replay);
  EXPECT_EQ(joined_output(events, 0), "before after");
  EXPECT_EQ(std::get<proto::TermExit>(events[2]),
            (proto::TermExit{.term_id = id, .exit_code = 7, .signal = ""}));
}

// Subscriber ids start at 1. Neither an attach to a missing terminal nor one whose resize fails
// takes an id, so the next success gets 2.
TEST_F(TermManagerTest, SubscriberIdsCountFromOneAndFailedFindsUseNone) {
  auto id = open().id;
  EXPECT_EQ(host->attach_term(id, 0, std::nullopt).value().subscriber_id, 1u);
  EXPECT_FALSE(host->attach_term("t_nothere", 0, std::nullopt).has_value());
  backend->last()->resize_error = platform::os_error(platform::OsErrorKind::kInvalid, "resize");
  EXPECT_FALSE(host->attach_term(id, 0, proto::TermSize{10, 10}).has_value());
  EXPECT_EQ(host->attach_term(id, 0, std::nullopt).value().subscriber_id, 2u);
}

// An attach with a size resizes before it replays. The 80x24 rule turns 0x0 into 80x24.
TEST_F(TermManagerTest, AttachWithASizeResizesFirst) {
  auto id = open().id;
  auto attached = host->attach_term(id, 0, proto::TermSize{0, 0}).value();
  EXPECT_EQ(attached.info.size, (proto::TermSize{80, 24}));
  EXPECT_EQ(backend->last()->sizes().back(), (std::pair<std::uint16_t, std::uint16_t>{80, 24}));
  attached = host->attach_term(id, 0, proto::TermSize{120, 40}).value();
  EXPECT_EQ(attached.info.size, (proto::TermSize{120, 40}));
}

TEST_F(TermManagerTest, ASubscriberKeepsUpWithinItsReachAndIsDroppedPastIt) {
  // Each attachment reads the terminal's one buffer at its own offset, and what the buffer
  // lets go of before it took it is saved for it, up to lag_room. With room for 512 live
  // events per attachment, one that paused for 3 ms under a 180 MB/s flood was dropped.
  auto budget = std::make_shared<base::ByteBudget>(1 << 20);
  // A 1,000-byte buffer and at most 500 bytes saved per attachment. The budget counts what is
  // saved across all attachments.
  TermConfig c = config(1000);
  c.limits.lag_room = 500;
  c.client_memory = budget;
  make_host(c);
  auto id = open().id;
  auto console = backend->last();
  auto slow = host->attach_term(id, 0, std::nullopt).value();
  auto fast = host->attach_term(id, 0, std::nullopt).value();
  std::string fast_seen;
  // Pushes in 10-byte pieces, each waited for, and empties the fast attachment after each push so
  // it never falls behind.
  auto push = [&](std::size_t bytes) {
    for (std::size_t sent = 0; sent < bytes; sent += 10) {
      output(*console, id, std::string(10, static_cast<char>('a' + sent / 10 % 26)));
      while (auto event = fast.events.try_recv())
        fast_seen += std::get<proto::TermOutput>(*event).data;
    }
  };
  push(600);
  auto taken = slow.events.try_recv();
  ASSERT_TRUE(taken.has_value());
  // The 600 bytes pending for the slow attachment come as one event.
  EXPECT_EQ(std::get<proto::TermOutput>(*taken).data.size(), 600u) << "all it can take at once";

  // With the slow attachment at 600 and the end at 2,100, the buffer holds 1,100 to 2,100 and 600
  // to 1,100 is saved: exactly 500.
  push(1500);  // 1,500 behind: 1,000 of it in the buffer, 500 saved for it
  EXPECT_EQ(snapshot_term(*host->find_term(id).value()).attached, 2u);
  EXPECT_GE(budget->held(), 500u) << "what the buffer let go of is saved, and counted";
  // The end moves to 2,110 and the buffer to 1,110, so 510 bytes would need saving. That is past
  // 500, so the slow attachment is dropped and its saved bytes are returned to the budget.
  push(10);  // now past its reach
  EXPECT_EQ(snapshot_term(*host->find_term(id).value()).attached, 1u);
  EXPECT_EQ(budget->held(), 0u) << "what was saved for it is let go";
  EXPECT_TRUE(drain(slow.events).empty()) << "its stream ends without a gap";
  // The fast attachment saw every byte: 600 + 1,500 + 10 = 2,110.
  EXPECT_EQ(fast_seen.size(), 2110u);

  // Attaching again from where it stopped says what is gone.
  auto again = host->attach_term(id, 600, std::nullopt).value();
  // From 600, the buffer starts at 1,110, so 510 bytes are reported lost.
  EXPECT_EQ(again.lost, 510u);
  EXPECT_EQ(again.replay_from, 1110u);
}

TEST_F(TermManagerTest, AReplayOverwrittenInTheBufferIsSavedWhileTheBudgetHasRoom) {
  // The replay is read from the buffer as it goes out: under a flood the buffer would let go
  // of it before a client attaching at its start could take a byte.
  struct Case {
    const char* name;
    std::size_t budget;
    bool delivered;
  };
  const Case cases[] = {{"room for it", 1 << 20, true}, {"budget spent", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = std::make_shared<base::ByteBudget>(c.budget);
    TermConfig with_budget = config(1000);
    // With no room for lagging, only the saving of the replay itself is under test.
    with_budget.limits.lag_room = 0;
    with_budget.client_memory = budget;
    make_host(with_budget);
    auto id = open().id;
    auto console = backend->last();
    std::string all;
    auto push = [&](std::size_t bytes) {
      for (std::size_t sent = 0; sent < bytes; sent += 100) {
        std::string chunk(100, static_cast<char>('a' + all.size() / 100 % 26));
        all += chunk;
        output(*console, id, std::move(chunk));
      }
    };
    push(1000);
    auto attached = host->attach_term(id, 0, std::nullopt).value();
    ASSERT_EQ(attached.replay_from, 0u);
    // Pushing 900 more bytes moves the buffer to 900 to 1,900, overwriting replay bytes 0 to 900
    // before they could be taken. They reach the attachment only if the budget has room to save
    // them.
    push(900);  // the buffer holds 900 to 1,900 now
    host->detach_term(id, attached.subscriber_id).value();
    auto events = drain(attached.events);
    if (c.delivered) {
      EXPECT_EQ(joined_output(events, 0), all);
      ASSERT_GE(events.size(), 2u);
      EXPECT_TRUE(std::get<proto::TermOutput>(events[0]).replay);
      EXPECT_FALSE(std::get<proto::TermOutput>(events.back()).replay);
    } else {
      // With no budget, the attachment is dropped before any of its replay goes out.
      EXPECT_TRUE(events.empty()) << "dropped as the buffer moved past it";
    }
    // In both cases every saved byte has been given back by the time the stream ends.
    EXPECT_EQ(budget->held(), 0u);
    host->close_all_terms();
  }
}

TEST_F(TermManagerTest, ClosedReceiversArePrunedAndDetachEndsTheQueue) {
  auto id = open().id;
  { auto gone = host->attach_term(id, 0, std::nullopt).value(); }
  auto kept = host->attach_term(id, 0, std::nullopt).value();
  EXPECT_EQ(snapshot_term(*host->find_term(id).value()).attached, 1u);
  ASSERT_TRUE(host->detach_term(id, kept.subscriber_id).has_value());
  // Detaching an id that is not attached still succeeds.
  ASSERT_TRUE(host->detach_term(id, 999).has_value());
  EXPECT_TRUE(drain(kept.events).empty());
  EXPECT_EQ(snapshot_term(*host->find_term(id).value()).attached, 0u);
  EXPECT_EQ(host->detach_term("t_nothere", 1).error(), PtyError::not_found("t_nothere"));
}

TEST_F(TermManagerTest, ExitCodesAndSignalsArePublished) {
  struct Case {
    platform::ExitStatus exit;
    std::int32_t code;
    std::string signal;
  };
  // How an exit becomes a code and a signal is tested with exit_code_and_signal; here, that
  // both kinds reach the subscribers and the terminal's record.
  const Case cases[] = {
      {exited_with(3), 3, ""},
      {killed_by("SIGKILL"), -1, "SIGKILL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit.text());
    auto id = open().id;
    auto attached = host->attach_term(id, 0, std::nullopt).value();
    // finish() ends the fake program with the given status.
    backend->last()->finish(c.exit);
    auto events = drain(attached.events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<proto::TermExit>(events[0]),
              (proto::TermExit{.term_id = id, .exit_code = c.code, .signal = c.signal}));
    auto info = snapshot_term(*host->find_term(id).value());
    EXPECT_EQ(info.state, proto::TermState::kExited);
    EXPECT_EQ(info.exit_code, c.code);
  }
}

TEST_F(TermManagerTest, AFailedTryWaitKillsTheProgramAndPublishesMinusOne) {
  // wait_fails makes the program's try_wait fail. The host then kills it once, publishes code -1
  // and logs the error.
  backend->prepare = [](FakeConsole& console) { console.program->wait_fails = true; };
  auto id = open().id;
  auto terminal = host->find_term(id).value();
  ASSERT_TRUE(wait_term_exit(*terminal, 2000ms));
  EXPECT_EQ(snapshot_term(*terminal).exit_code, -1);
  EXPECT_TRUE(
      has_logged({{"level", "error"},
                  {"event", "wait_failed"},
                  {"term", id},
                  {"error", platform::os_error(platform::OsErrorKind::kDenied, "waitid").text()}}));
  // The fake program's counters are written from the host's threads, hence the lock.
  std::lock_guard lock(backend->last()->program->mu);
  EXPECT_EQ(backend->last()->program->kills, 1);
}

TEST_F(TermManagerTest, AFaultInOneOfATerminalsThreadsEndsThatTerminalAlone) {
  // The fake's reader, writer or waiter throws. The host must end that terminal alone with code -1
  // and log terminal_failed naming the task and "<task> fault".
  struct Case {
    std::string task;
    std::function<void(FakeConsole&)> prepare;
    std::function<void(FakeConsole&, const std::string& id)> trigger;
  };
  const Case cases[] = {
      {"read", [](FakeConsole& console) { console.read_throws = true; },
       [](FakeConsole& console, const std::string&) { console.push_output("x"); }},
      {"write", [](FakeConsole& console) { console.write_throws = true; },
       [&](FakeConsole&, const std::string& id) { ASSERT_TRUE(host->write_term_input(id, "x")); }},
      {"wait", [](FakeConsole& console) { console.program->wait_throws = true; },
       [](FakeConsole&, const std::string&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    backend->prepare = c.prepare;
    const std::string id = open().id;
    auto faulty = backend->last();
    // Clearing prepare makes the bystander's console behave normally.
    backend->prepare = nullptr;
    const std::string bystander = open().id;
    auto attached = host->attach_term(id, 0, std::nullopt).value();
    c.trigger(*faulty, id);

    auto events = drain(attached.events);
    ASSERT_FALSE(events.empty());
    auto* exit = std::get_if<proto::TermExit>(&events.back());
    ASSERT_NE(exit, nullptr) << "the attachment ends with the exit";
    EXPECT_EQ(exit->exit_code, -1);
    EXPECT_TRUE(has_logged({{"level", "error"},
                            {"event", "terminal_failed"},
                            {"term", id},
                            {"task", c.task},
                            {"error", c.task + " fault"}}));
    auto info = snapshot_term(*host->find_term(bystander).value());
    EXPECT_EQ(info.state, proto::TermState::kRunning);
    // The bystander's output still advances after the fault.
    output(*backend->last(), bystander, "still served");
  }
}

TEST_F(TermManagerTest, AttachingToAnExitedTerminalGivesReplayExitAndEnd) {
  auto id = open().id;
  auto console = backend->last();
  output(*console, id, "bye");
  console->finish(exited_with(1));
  ASSERT_TRUE(wait_term_exit(*host->find_term(id).value(), 2000ms));
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  // An exited terminal adds no live attachment: the attach gives the replay and the exit, then the
  // stream closes.
  EXPECT_EQ(attached.info.attached, 0u);
  auto events = drain(attached.events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(joined_output(events, 0), "bye");
  EXPECT_EQ(std::get<proto::TermExit>(events[1]).exit_code, 1);
  // The output stays for replay until the terminal is killed.
  EXPECT_EQ(host->list_terms().at(0).state, proto::TermState::kExited);
}

TEST_F(TermManagerTest, ReceivingIntoOneEventGivesTheSameStreamAndUsesItsRoomAgain) {
  auto id = open().id;
  auto console = backend->last();
  output(*console, id, std::string(1000, 'a'));
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  output(*console, id, "bbb");
  TermEvent event;
  // recv_into fills the given event in place.
  ASSERT_TRUE(attached.events.recv_into(event).has_value());
  EXPECT_EQ(std::get<proto::TermOutput>(event),
            (proto::TermOutput{
                .term_id = id, .offset = 0, .data = std::string(1000, 'a'), .replay = true}));
  const char* room = std::get<proto::TermOutput>(event).data.data();
  ASSERT_TRUE(attached.events.recv_into(event).has_value());
  EXPECT_EQ(std::get<proto::TermOutput>(event),
            (proto::TermOutput{.term_id = id, .offset = 1000, .data = "bbb", .replay = false}));
  // The 3-byte piece fits in the storage the 1,000-byte piece left behind, so the same buffer is
  // used again.
  EXPECT_EQ(std::get<proto::TermOutput>(event).data.data(), room) << "a new piece was allocated";

  console->finish(exited_with(3));
  ASSERT_TRUE(attached.events.recv_into(event).has_value());
  EXPECT_EQ(std::get<proto::TermExit>(event).exit_code, 3);
  auto end = attached.events.recv_into(event);
  ASSERT_FALSE(end.has_value());
  // After the exit, the next receive reports the stream closed.
  EXPECT_EQ(end.error(), base::RecvError::kClosed);
}

TEST_F(TermManagerTest, InputReachesTheConsoleInOrder) {
  auto id = open().id;
  auto console = backend->last();
  ASSERT_TRUE(host->write_term_input(id, "ls").has_value());
  // An empty write succeeds and adds nothing, and input keeps its order.
  ASSERT_TRUE(host->write_term_input(id, "").has_value());
  ASSERT_TRUE(host->write_term_input(id, " -l\r").has_value());
  EXPECT_TRUE(eventually([&] { return console->input() == "ls -l\r"; }));
}

TEST_F(TermManagerTest, InputIsRefusedOnceTheWriterOrTheProgramHasEnded) {
  // The fake's writes fail. The first write is still accepted and fails later on the writer
  // thread, after which input is closed.
  backend->prepare = [](FakeConsole& console) { console.write_fails = true; };
  auto broken = open().id;
  ASSERT_TRUE(host->write_term_input(broken, "x").has_value());
  EXPECT_TRUE(eventually([&] {
    auto written = host->write_term_input(broken, "y");
    return !written &&
           written.error() == PtyError::other("terminal " + broken + " input is closed");
  }));
  EXPECT_TRUE(has_logged({{"level", "warn"},
                          {"event", "input_failed"},
                          {"term", broken},
                          {"error", "write: the reading end has gone"}}));

  backend->prepare = nullptr;
  auto ended = open().id;
  backend->last()->finish(exited_with(0));
  ASSERT_TRUE(wait_term_exit(*host->find_term(ended).value(), 2000ms));
  // An ended program refuses input with "has exited"; once the terminal is killed, the id is not
  // found.
  EXPECT_EQ(host->write_term_input(ended, "x").error(),
            PtyError::other("terminal " + ended + " has exited"));

  ASSERT_TRUE(host->kill_term(ended, false).has_value());
  EXPECT_EQ(host->write_term_input(ended, "x").error(), PtyError::not_found(ended));
}

TEST_F(TermManagerTest, GentleKillEndsAProgramThatHonoursTheHangUp) {
  // A grace far longer than the exit takes, even on a loaded machine: waiting it out shows.
  TermConfig slow_grace = config();
  // The fake program ends as soon as its session ends, so a gentle kill that returned only after
  // the full grace would take 20 s.
  slow_grace.kill_grace = 20s;
  make_host(slow_grace);
  auto id = open().id;
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  auto console = backend->last();
  auto started = std::chrono::steady_clock::now();
  auto info = host->kill_term(id, /*force=*/false).value();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(info.state, proto::TermState::kExited);
  // The kill ends every attachment, so none is counted.
  EXPECT_EQ(info.attached, 0u);
  EXPECT_TRUE(host->list_terms().empty());
  EXPECT_EQ(host->find_term(id).error(), PtyError::not_found(id));
  std::lock_guard lock(console->program->mu);
  // The hang-up alone ended the program, without any hard kill.
  EXPECT_EQ(console->program->kills, 0);
  auto events = drain(attached.events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<proto::TermExit>(events[0]).signal, "SIGHUP");
}

TEST_F(TermManagerTest, AProgramIgnoringTheHangUpIsKilledAfterTheGrace) {
  // The program ignores the session end, so the kill has to wait out the grace before it kills.
  backend->prepare = [](FakeConsole& console) { console.program->exit_on_session_end = false; };
  auto id = open().id;
  auto started = std::chrono::steady_clock::now();
  auto info = host->kill_term(id, /*force=*/false).value();
  EXPECT_GE(std::chrono::steady_clock::now() - started, config().kill_grace);
  EXPECT_EQ(info.state, proto::TermState::kExited);
  EXPECT_EQ(info.exit_code, -1);
  auto console = backend->last();
  std::lock_guard lock(console->program->mu);
  EXPECT_EQ(console->program->session_ends, 1);
  EXPECT_EQ(console->program->kills, 1);
}

TEST_F(TermManagerTest, ForcedKillSkipsTheHangUp) {
  auto id = open().id;
  auto console = backend->last();
  auto killed = host->kill_term(id, /*force=*/true).value();
  EXPECT_EQ(killed.state, proto::TermState::kExited);
  // The waiter released the console after the exit: the hard kill came first.
  std::lock_guard lock(console->program->mu);
  EXPECT_EQ(console->program->kills, 1);
  // A forced kill goes straight to the hard kill without a session end.
  EXPECT_EQ(console->program->exit->signal, "SIGKILL");
}

TEST_F(TermManagerTest, AProgramOutlivingTheHardKillIsRemovedAllTheSame) {
  // The program survives both the hang-up and the kill. kill_term returns after the hard-kill wait
  // with the state still running, yet the terminal is removed and its attachments end with no
  // exit.
  backend->prepare = [](FakeConsole& console) {
    console.program->exit_on_session_end = false;
    console.program->ignore_kill = true;
  };
  auto id = open().id;
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  auto info = host->kill_term(id, /*force=*/true).value();
  EXPECT_EQ(info.state, proto::TermState::kRunning);
  EXPECT_TRUE(host->list_terms().empty());
  EXPECT_TRUE(drain(attached.events).empty());
  EXPECT_EQ(host->attach_term(id, 0, std::nullopt).error(), PtyError::not_found(id));
  EXPECT_TRUE(has_logged({{"level", "error"}, {"event", "running_after_kill"}, {"term", id}}));
  // Let the program end so that its waiter thread finishes.
  backend->last()->finish(exited_with(0));
}

// Killing an exited terminal keeps its exit code 5 and removes it. A second kill finds nothing.
TEST_F(TermManagerTest, KillingAnExitedTerminalOnlyRemovesIt) {
  auto id = open().id;
  backend->last()->finish(exited_with(5));
  ASSERT_TRUE(wait_term_exit(*host->find_term(id).value(), 2000ms));
  auto info = host->kill_term(id, false).value();
  EXPECT_EQ(info.state, proto::TermState::kExited);
  EXPECT_EQ(info.exit_code, 5);
  EXPECT_TRUE(host->list_terms().empty());
  EXPECT_EQ(host->kill_term(id, false).error(), PtyError::not_found(id));
}

TEST_F(TermManagerTest, CloseAllCountsOnlyRunningTerminals) {
  open();
  auto exited = open().id;
  open();
  // console(1) is the second terminal's console.
  backend->console(1)->finish(exited_with(0));
  ASSERT_TRUE(wait_term_exit(*host->find_term(exited).value(), 2000ms));
  EXPECT_EQ(host->close_all_terms(), 2u);
  EXPECT_TRUE(host->list_terms().empty());
}

TEST_F(TermManagerTest, CloseAllCountsATerminalListedAsExitedAsExitedWhileItsConsoleIsLetGo) {
  // The waiter publishes the exit before it lets go of the console; a close in between used
  // to count the terminal as running although the listing already showed it exited.
  open();
  auto exited = open().id;
  open();
  auto console = backend->console(1);
  // Holds the waiter after it has published the exit but before it lets go of the console.
  console->hold_session_end();
  console->finish(exited_with(0));
  EXPECT_TRUE(eventually([&] {
    return snapshot_term(*host->find_term(exited).value()).state == proto::TermState::kExited;
  }));
  // Run on its own thread, because close_all_terms blocks on the held console while the test
  // checks the hang-ups.
  auto closing = std::async(std::launch::async, [&] { return host->close_all_terms(); });
  // The running terminals are hung up once they have been counted.
  EXPECT_TRUE(
      eventually([&] { return backend->console(0)->hung_up() && backend->console(2)->hung_up(); }));
  // Releasing lets the waiter and close_all_terms finish. The exited terminal is not counted.
  console->release_session_end();
  EXPECT_EQ(closing.get(), 2u);
  EXPECT_TRUE(host->list_terms().empty());
}

TEST_F(TermManagerTest, AttachmentsRacingOutputAndAKillSeeOneStretchAndEnd) {
  auto id = open().id;
  auto console = backend->last();
  // The producer pushes pieces of 1 to 300 bytes until the jthread's destructor asks it to stop.
  std::jthread producer([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i) {
      console->push_output(std::string(1 + i % 300, static_cast<char>('a' + i % 26)));
      std::this_thread::yield();
    }
  });
  // Each client attaches (resizing), takes some output, leaves and comes back until the
  // terminal is gone; the kill lands on whichever attachments are open at that moment.
  constexpr int kClients = 4;
  std::atomic<int> failures{0};
  std::array<std::atomic<int>, kClients> rounds{};
  std::vector<std::jthread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c](std::stop_token stop) {
      for (int round = 0; !stop.stop_requested(); ++round) {
        // Each client asks for offset round × 37 × c and a width of 80 + c, so the attaches also
        // resize the console.
        auto attached = host->attach_term(id, static_cast<std::uint64_t>(round * 37 * c),
                                          proto::TermSize{80u + static_cast<std::uint32_t>(c), 24});
        // The attach fails once the kill has removed the terminal, and that ends the client.
        if (!attached) return;  // killed: not found
        std::uint64_t next = attached->replay_from;
        for (;;) {
          auto event = attached->events.recv_until(std::chrono::steady_clock::now() + 10s);
          if (!event) {
            // A timeout rather than a closed stream means the attachment stopped receiving without
            // being ended.
            if (event.error() != base::RecvError::kClosed) ++failures;  // the stream hung
            break;
          }
          auto* piece = std::get_if<proto::TermOutput>(&*event);
          // A non-output event, the exit, is skipped, and the closed stream then ends the loop.
          if (!piece) continue;
          if (piece->offset != next) ++failures;  // a gap or a repeat
          next = piece->offset + piece->data.size();
          // The client leaves after 2,000 bytes past where its replay started.
          if (next > attached->replay_from + 2000) break;
        }
        (void)host->detach_term(id, attached->subscriber_id);
        ++rounds[static_cast<std::size_t>(c)];
      }
    });
  }
  // The kill waits until every client has completed five rounds, so it lands while attachments are
  // active.
  ASSERT_TRUE(eventually(
      [&] { return std::ranges::all_of(rounds, [](const auto& r) { return r >= 5; }); }));
  ASSERT_TRUE(host->kill_term(id, /*force=*/false).has_value());
  // The clients end on their own once attach fails. The producer's jthread is stopped and joined
  // afterwards, when it goes out of scope.
  for (auto& client : clients) client.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace kiv::pty
