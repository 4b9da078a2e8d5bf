// The terminal host on real pseudo terminals with sh, cat, sleep and seq.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/tests/env_override.hpp"
#include "platform/tests/os_helpers.hpp"
#include "pty/src/system_console.hpp"
#include "pty/src/term_manager.hpp"
#include "pty/tests/test_support.hpp"

namespace kiv::pty {
namespace {

using namespace testing;
using namespace std::chrono_literals;

/// Everything a terminal printed and how it ended, as one attachment from offset 0 sees it.
struct Outcome {
  // Every output byte from offset 0 up to the end of the stream, joined in order.
  std::string output;
  // Set only when the attachment's last event is a TermExit.
  std::optional<proto::TermExit> exit{};
};

class RealTerminalTest : public ::testing::Test {
 protected:
  // The short grace keeps the test of a program that ignores the hang-up quick. Its timing bounds
  // (at least 300 ms) rely on this value.
  RealTerminalTest() {
    TermConfig config;
    config.default_cwd = std::filesystem::temp_directory_path().string();
    config.kill_grace = 300ms;
    host = std::make_unique<TermManager>(std::move(config));
  }
  // Closing every terminal here means no sh, cat or sleep child outlives its test.
  ~RealTerminalTest() override { host->close_all_terms(); }

  // On failure this records a non-fatal failure and returns "", so the test goes on but later
  // calls with that id fail.
  std::string open(std::vector<std::string> argv, TermSpec spec = {}) {
    spec.argv = std::move(argv);
    auto info = host->create_term(std::move(spec));
    EXPECT_TRUE(info.has_value()) << (info ? "" : info.error().text());
    return info ? info->id : "";
  }

  Outcome run_to_end(const std::string& id) {
    auto attached = host->attach_term(id, 0, std::nullopt);
    if (!attached) {
      ADD_FAILURE() << attached.error().text();
      return {};
    }
    // Collects this attachment's events, allowing up to ten seconds for the program to finish.
    auto events = drain(attached->events, 10'000ms);
    Outcome outcome{.output = joined_output(events, 0)};
    if (!events.empty()) {
      // The exit is taken only from the final event, so an exit arriving anywhere else would leave
      // `exit` empty.
      if (auto* exit = std::get_if<proto::TermExit>(&events.back())) outcome.exit = *exit;
    }
    return outcome;
  }

  std::unique_ptr<TermManager> host;
};

// Output passes through the terminal's line discipline, so "\n" reaches the attachment as "\r\n".
// A shell killing itself by signal reports code -1 with the signal's name.
TEST_F(RealTerminalTest, OutputAndExitArePublished) {
  struct Case {
    std::string script;
    std::string output;
    std::int32_t code;
    std::string signal;
  };
  const Case cases[] = {
      {"printf 'hi\\n'", "hi\r\n", 0, ""},
      {"printf out; exit 3", "out", 3, ""},
      {"kill -TERM $$", "", -1, "SIGTERM"},
      {"kill -KILL $$", "", -1, "SIGKILL"},
      // The signal's own name, not the system's description of it ("User defined signal 1").
      {"kill -USR1 $$", "", -1, "SIGUSR1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::string id = open({"sh", "-c", c.script});
    Outcome outcome = run_to_end(id);
    EXPECT_EQ(outcome.output, c.output);
    ASSERT_TRUE(outcome.exit);
    EXPECT_EQ(outcome.exit->exit_code, c.code);
    EXPECT_EQ(outcome.exit->signal, c.signal);
    // An exited terminal stays findable until it is killed, so its record can still be read after
    // the stream ends.
    auto info = snapshot_term(*host->find_term(id).value());
    EXPECT_EQ(info.state, proto::TermState::kExited);
    EXPECT_GT(info.pid, 0);
  }
}

// Captureless lambdas convert to the plain function pointers in `end`.
TEST(SystemConsoleProgram, ABlockedWaitLetsAKillThroughAndEndsWithTheProgram) {
  // The exit waiter blocks in wait_for_end for the program's whole life: a kill, and the
  // kill-and-reap of a start being undone, must get past it and end it.
  struct Case {
    const char* name;
    void (*end)(ConsoleProgram&);
  };
  const Case cases[] = {
      {"kill", [](ConsoleProgram& program) { ASSERT_TRUE(program.kill().has_value()); }},
      {"kill_and_reap", [](ConsoleProgram& program) { program.kill_and_reap(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The console is opened straight from the backend at 80x24, without the TermManager, to test
    // the program's own wait and kill.
    auto console = system_console_backend()->open(80, 24);
    ASSERT_TRUE(console.has_value()) << console.error().text();
    auto program = (*console)->start({.argv = {"sleep", "100"},
                                      .cwd = std::filesystem::temp_directory_path().string(),
                                      .env = {}});
    ASSERT_TRUE(program.has_value()) << program.error().text();
    // The flag is set on the waiter thread and read on this one, hence the atomic.
    std::atomic<bool> waited = false;
    std::jthread waiter([&] {
      EXPECT_TRUE((*program)->wait_for_end().has_value());
      waited = true;
    });
    // The program is ended while the waiter is still blocked inside wait_for_end.
    c.end(**program);
    EXPECT_TRUE(eventually([&] { return waited.load(); }));
    waiter.join();
    // After wait_for_end has returned, try_wait must still report the ended status. Both ways of
    // ending it show as SIGKILL.
    auto status = (*program)->try_wait();
    ASSERT_TRUE(status.has_value()) << status.error().text();
    ASSERT_TRUE(status->has_value());
    EXPECT_EQ((*status)->signal, "SIGKILL");
    (*console)->end_session();
  }
}

// stty size prints "rows cols". A zero side turns the size into 80x24. The 100,000 columns are
// clamped to 65,535 on the console the program sees.
TEST_F(RealTerminalTest, TheProgramSeesItsSizeAndTheClampedConsole) {
  struct Case {
    std::uint32_t cols, rows;
    std::string seen;
  };
  const Case cases[] = {
      {0, 50, "24 80\r\n"}, {100'000, 40, "40 65535\r\n"}, {120, 33, "33 120\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen);
    std::string id = open({"stty", "size"}, {.cols = c.cols, .rows = c.rows});
    EXPECT_EQ(run_to_end(id).output, c.seen);
  }
}

TEST_F(RealTerminalTest, TheEnvironmentHasOneTermAndTheTerminalsOwnPairs) {
  // The test process's own TERM is set to "dumb" so that a copy inherited from the parent would
  // show up as a second TERM line.
  platform::EnvOverride env;
  env.set("TERM", "dumb");
  std::string id = open({"env"}, {.env = {{"KIV_SECRET", "s3cret"}}});
  std::string output = run_to_end(id).output;
  std::vector<std::string> terms;
  bool has_id = false, has_secret = false;
  // Splits the output on "\r\n". A last line with no terminator ends at the output's size, and
  // `end + 2` past that ends the loop.
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find("\r\n", at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    if (line.starts_with("TERM=")) terms.push_back(line);
    has_id |= line == "KIV_TERM_ID=" + id;
    has_secret |= line == "KIV_SECRET=s3cret";
    at = end + 2;
  }
  // Exactly one TERM line, with the terminal's value, not the parent's.
  EXPECT_EQ(terms, (std::vector<std::string>{"TERM=xterm-256color"}));
  EXPECT_TRUE(has_id);
  EXPECT_TRUE(has_secret);
}

TEST_F(RealTerminalTest, InputIsEchoedAndAGentleKillEndsCatByTheHangUp) {
  std::string id = open({"cat"});
  // value() throws if the attachment fails, which ends the test.
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  ASSERT_TRUE(host->write_term_input(id, "hello\n").has_value());
  std::string seen;
  ASSERT_TRUE(eventually([&] {
    // try_recv does not block, so each poll takes only what has already been queued.
    while (auto event = attached.events.try_recv()) {
      if (auto* piece = std::get_if<proto::TermOutput>(&*event)) seen += piece->data;
    }
    // The terminal echoes the line, then cat prints it again.
    return seen == "hello\r\nhello\r\n";
  })) << seen;

  // A gentle kill returns only once the program has ended. By then the terminal is already removed
  // from the list.
  auto info = host->kill_term(id, /*force=*/false).value();
  EXPECT_EQ(info.state, proto::TermState::kExited);
  EXPECT_TRUE(host->list_terms().empty());
  // The hang-up ended it, not the hard kill after the grace.
  auto events = drain(attached.events);
  ASSERT_FALSE(events.empty());
  // The last event is the exit, and its signal shows what ended cat.
  EXPECT_EQ(std::get<proto::TermExit>(events.back()).signal, "SIGHUP");
}

TEST_F(RealTerminalTest, GentleKillHangsUpAPlainProgram) {
  std::string id = open({"sleep", "100"});
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  auto info = host->kill_term(id, /*force=*/false).value();
  EXPECT_EQ(info.state, proto::TermState::kExited);
  // An exit by signal reports code -1.
  EXPECT_EQ(info.exit_code, -1);
  auto events = drain(attached.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<proto::TermExit>(events.back()).signal, "SIGHUP");
}

TEST_F(RealTerminalTest, AProgramIgnoringTheHangUpIsKilledAfterTheGrace) {
  // Because of trap '' HUP the shell ignores the hang-up. The ignored disposition survives the
  // exec of sleep, so only the kill after the grace can end it.
  std::string id = open({"sh", "-c", "trap '' HUP; echo ready; sleep 100"});
  auto attached = host->attach_term(id, 0, std::nullopt).value();
  // Kill only once the hang-up is ignored.
  auto ready = attached.events.recv_until(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(ready.has_value());
  ASSERT_EQ(std::get<proto::TermOutput>(*ready).data, "ready\r\n");
  auto started = std::chrono::steady_clock::now();
  auto info = host->kill_term(id, /*force=*/false).value();
  auto took = std::chrono::steady_clock::now() - started;
  // The kill has to wait out the 300 ms grace before killing, but should not take much longer.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3000ms);
  EXPECT_EQ(info.state, proto::TermState::kExited);
  auto events = drain(attached.events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(std::get<proto::TermExit>(events.back()).signal, "SIGKILL");
}

// Three terminals are opened and one of them, running "true", ends by itself. close_all_terms
// counts only the two still running.
TEST_F(RealTerminalTest, CloseAllCountsOnlyRunningTerminals) {
  open({"sleep", "100"});
  std::string done = open({"true"});
  open({"cat"});
  ASSERT_TRUE(wait_term_exit(*host->find_term(done).value(), 5000ms));
  EXPECT_EQ(host->close_all_terms(), 2u);
  EXPECT_TRUE(host->list_terms().empty());
}

// open_handles gives the process's open descriptors as a set.
TEST_F(RealTerminalTest, EndedTerminalsLeaveNoDescriptorsBehind) {
  // Compared as sets, not counts: run in one process with the other tests, descriptors of
  // their terminals may still be closing while this one starts.
  std::set<int> before = platform::open_handles();
  for (int i = 0; i < 4; ++i) {
    std::string id = open({"sleep", "100"});
    // Even rounds force the kill and odd rounds hang up first, so both kill paths are covered.
    ASSERT_TRUE(host->kill_term(id, /*force=*/i % 2 == 0).has_value());
  }
  std::string done = open({"true"});
  ASSERT_TRUE(wait_term_exit(*host->find_term(done).value(), 5000ms));
  // Killing a terminal that has already exited removes it and must release its console too.
  ASSERT_TRUE(host->kill_term(done, false).has_value());
  // A start that fails must release whatever it opened.
  ASSERT_FALSE(host->create_term({.argv = {"/no/such/program"}}).has_value());
  // The threads let go of the console shortly after the kill returns.
  EXPECT_TRUE(eventually([&] { return std::ranges::includes(before, platform::open_handles()); }))
      << platform::open_handles().size() << " open, " << before.size() << " before";
}

// The error names the program, then the system's reason.
TEST_F(RealTerminalTest, AProgramThatCannotStartLeavesNoTerminal) {
  auto created = host->create_term({.argv = {"/no/such/program"}});
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().text(),
            "harness/pty: cannot start the terminal: /no/such/program: No such file or directory");
  EXPECT_TRUE(host->list_terms().empty());
}

TEST_F(RealTerminalTest, OffsetsStayContiguousWhileAttachingDuringHeavyOutput) {
  std::string id = open({"seq", "1", "150000"});
  // Attach again and again while the output pours in (as long as it does: a slow build may
  // see the program end early, and the later ones attach to its whole output); each
  // attachment must see one unbroken stretch of the stream, starting where it was told.
  struct Seen {
    std::uint64_t from;
    std::string bytes;
  };
  std::vector<Seen> seen;
  while (seen.size() < 200) {
    // The requested offset grows by 997 each round (0, 997, 1,994, and so on). An offset past the
    // end, or before the buffer start, is moved to the nearest held offset, so each stretch begins
    // at replay_from.
    auto attached = host->attach_term(id, seen.size() * 997, std::nullopt).value();
    Seen stretch{.from = attached.replay_from, .bytes = {}};
    // Each attachment takes at most 20 events. A timeout or a non-output event (the exit) ends the
    // stretch early.
    for (int i = 0; i < 20; ++i) {
      auto event = attached.events.recv_until(std::chrono::steady_clock::now() + 2s);
      if (!event) break;
      auto* piece = std::get_if<proto::TermOutput>(&*event);
      if (!piece) break;
      // Each piece must start exactly where the previous one ended.
      ASSERT_EQ(piece->offset, stretch.from + stretch.bytes.size()) << "gap or repeat";
      stretch.bytes += piece->data;
    }
    // Detaching before the next round keeps at most one of these attachments open at a time.
    ASSERT_TRUE(host->detach_term(id, attached.subscriber_id).has_value());
    seen.push_back(std::move(stretch));
  }
  ASSERT_TRUE(wait_term_exit(*host->find_term(id).value(), 10'000ms));

  std::string expected;
  // seq prints each number with "\n", which the terminal turns into "\r\n".
  for (int i = 1; i <= 150000; ++i) expected += std::to_string(i) + "\r\n";
  // For this attachment from 0 to match, all of the roughly one megabyte of output must still be
  // held.
  Outcome all = run_to_end(id);
  ASSERT_EQ(all.output.size(), expected.size());
  // EXPECT_TRUE on == avoids printing two megabyte-long strings if they differ.
  EXPECT_TRUE(all.output == expected);
  for (const auto& stretch : seen) {
    // Each stretch must lie inside the stream and equal the expected bytes at the offsets it
    // claims.
    ASSERT_LE(stretch.from + stretch.bytes.size(), expected.size());
    EXPECT_TRUE(expected.compare(stretch.from, stretch.bytes.size(), stretch.bytes) == 0)
        << "an attachment saw bytes that are not at its offsets";
  }
}

}  // namespace
}  // namespace kiv::pty
