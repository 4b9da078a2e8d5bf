/*
 * Drives a real Supervisor over the test child program through the SupervisorTest fixture,
 * checking start, stop, restart, listing and stop-all end to end. Each test makes its own
 * supervisor with fast timings, starts children whose steps decide how they end, and then polls
 * the status or the per-process log until the expected state shows. Some tests swap in parts:
 * secret lookups held to freeze a restart in STARTING, or a fake memory probe whose reading the
 * limit is checked against. Output lands in one log per process name under the fixture's scratch
 * directory, appended across restarts.
 */
#include "supervisor/src/supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/tests/eventually.hpp"
#include "platform/tests/os_helpers.hpp"
#include "supervisor/tests/supervisor_fixture.hpp"

namespace kiv::supervisor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using proto::ProcessState;

TEST_F(SupervisorTest, StartReportsTheRunningChild) {
  auto& sup = make();
  auto started = sup.start_process(spec("fresh", {"sleep", "forever"}));
  ASSERT_TRUE(started) << supervisor_error_text(started.error());
  EXPECT_EQ(started->name, "fresh");
  EXPECT_EQ(started->state, ProcessState::kRunning);
  EXPECT_GT(started->pid, 0);
  EXPECT_EQ(started->restarts, 0u);
  EXPECT_GT(started->started_at, 0);
  EXPECT_EQ(started->last_error, "");
  EXPECT_EQ(sup.process_status("fresh"), started);
}

// All cases start at once on one supervisor and are then awaited in turn. With no limits the
// default of five restarts applies, so six runs print six "run" lines; a clean exit is no failure,
// so it ends STOPPED with no restart and an empty last error.
TEST_F(SupervisorTest, HowChildrenEndDecidesRestartsAndTheFinalState) {
  struct Case {
    const char* name;
    const char* exit_code;
    std::optional<proto::ProcessLimits> limits;
    ProcessState state;
    std::uint32_t restarts;
    const char* last_error;
    std::size_t runs;  // each run prints one line into the shared log
  };
  const Case cases[] = {
      // Default limits: the first start and five restarts, then FAILED.
      {"always-fails", "3", std::nullopt, ProcessState::kFailed, 5, "exited with code 3", 6},
      {"fails-twice", "1", max_restarts(1), ProcessState::kFailed, 1, "exited with code 1", 2},
      // A clean exit is never restarted.
      {"clean-exit", "0", std::nullopt, ProcessState::kStopped, 0, "", 1},
  };
  auto& sup = make();
  for (const auto& c : cases) {
    ASSERT_TRUE(sup.start_process(spec(c.name, {"print", "run", "exit", c.exit_code}, c.limits)));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = await_state(c.name, c.state);
    EXPECT_EQ(status.restarts, c.restarts);
    // An ended entry reports pid 0 however it ended.
    EXPECT_EQ(status.pid, 0);
    EXPECT_EQ(status.last_error, c.last_error);
    EXPECT_EQ(count_lines(log_of(c.name), "run"), c.runs);
  }
}

// The stop must cut the 20 s back-off short; 5 s is well under it.
TEST_F(SupervisorTest, StopDuringBackoffEndsAtOnce) {
  auto settings = fast();
  settings.backoff_base = 20s;  // the back-off would outlast the test
  auto& sup = make(settings);
  ASSERT_TRUE(sup.start_process(spec("slow", {"exit", "1"})));
  await_state("slow", ProcessState::kBackoff);

  const auto before = std::chrono::steady_clock::now();
  auto stopped = sup.stop_process("slow");
  ASSERT_TRUE(stopped);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(stopped->state, ProcessState::kStopped);
  EXPECT_EQ(stopped->pid, 0);
  // The single failure was still waiting for its restart, so no restart was counted.
  EXPECT_EQ(stopped->restarts, 0u);
  // The stop keeps the reason the child last ended.
  EXPECT_EQ(stopped->last_error, "exited with code 1");
}

TEST_F(SupervisorTest, StopWhileStartingEndsStoppedWithTheNewChildKilled) {
  auto& sup = make();
  // The first start resolves KIV_T_GATE with lookup 1, so lookup 2 belongs to the restart that
  // follows the kill.
  secrets_->set("KIV_T_GATE", "x");
  // The restart's lookup is held: the process reads STARTING meanwhile.
  secrets_->hold_from(2);
  auto s = spec("gated", {"pid", "sleep", "forever"});
  s.secret_names = {"KIV_T_GATE"};
  auto first = sup.start_process(s);
  ASSERT_TRUE(first);
  // Killing the child sets off the restart whose held lookup keeps the entry in STARTING.
  ASSERT_TRUE(platform::kill_process(first->pid));
  await_state("gated", ProcessState::kStarting);

  std::optional<std::expected<proto::ProcessStatus, base::Error>> stopped;
  std::atomic<bool> stop_returned{false};
  std::promise<std::uint64_t> stopper_number;
  // The stop runs on its own thread because it blocks while the held start is pending; it first
  // hands over its thread number so the test can see when it waits.
  std::thread stopper([&] {
    stopper_number.set_value(platform::current_thread_number());
    stopped = sup.stop_process("gated");
    stop_returned = true;
  });
  // The stop is queued behind the start once its caller waits for the answer. Wine does not
  // show a thread's state: there the stop may come after the start, and it must end STOPPED too.
  const std::uint64_t number = stopper_number.get_future().get();
  // value_or(true) takes an unknown thread state as waiting, and stop_returned covers a stop that
  // ended before the check.
  EXPECT_TRUE(platform::eventually(
      [&] { return stop_returned || platform::thread_is_waiting(number).value_or(true); }));
  // Only now can the held start finish, after which the queued stop takes its new child down.
  secrets_->release();
  stopper.join();
  ASSERT_TRUE(stopped && *stopped);
  EXPECT_EQ((*stopped)->state, ProcessState::kStopped);
  // The kill's restart was counted before the stop ended it.
  EXPECT_EQ((*stopped)->restarts, 1u);
  EXPECT_EQ(sup.process_status("gated")->state, ProcessState::kStopped);
  // The child started by the restart was taken down by the stop, not left running.
  EXPECT_EQ(platform::live_children(), std::vector<platform::ProcessId>{});
}

/// A memory reading the test sets, counting its samples. Shared with the probe, since the
/// supervision thread samples until the supervisor is gone, after the test body has ended.
struct FakeMemory {
  // The byte count every sample returns; atomic because the supervision thread reads it while the
  // test writes it.
  std::atomic<std::uint64_t> reading{0};
  // Counts calls to the probe, so a test can wait for samples or show there were none.
  std::atomic<int> samples{0};

  // The lambda holds its own shared_ptr, keeping the fake alive as long as the probe is; its int
  // argument is ignored.
  static MemoryProbe probe(const std::shared_ptr<FakeMemory>& memory) {
    return [memory](int) {
      ++memory->samples;
      return memory->reading.load();
    };
  }
};

// 3u << 20 is exactly 3 MiB, the 3 MB limit, so samples at that reading must leave the child
// running, and one byte more must end it with the limit in the message.
TEST_F(SupervisorTest, MemoryAtTheLimitIsFineOneByteOverKills) {
  auto memory = std::make_shared<FakeMemory>();
  auto& reading = memory->reading;
  const auto& samples = memory->samples;
  reading = 3u << 20;
  auto settings = fast();
  settings.memory_bytes = FakeMemory::probe(memory);
  auto& sup = make(settings);
  proto::ProcessLimits limits;
  limits.memory_mb = 3;
  ASSERT_TRUE(sup.start_process(spec("hungry", {"sleep", "forever"}, limits)));

  // Five samples at the boundary make sure the limit was checked more than once before the reading
  // changes.
  ASSERT_TRUE(platform::eventually([&] { return samples >= 5; }));
  auto status = sup.process_status("hungry");
  EXPECT_EQ(status->state, ProcessState::kRunning);
  EXPECT_EQ(status->restarts, 0u);

  reading = (3u << 20) + 1;
  // Only the text is checked: with default limits the child is restarted after the kill, so the
  // state may already have moved on.
  status = await_status("hungry", [](const auto& s) { return !s.last_error.empty(); });
  EXPECT_EQ(status->last_error, "memory limit 3 MB exceeded");
}

// Without a memory limit the probe must never be called, even with a reading of 1 << 40 bytes; the
// child ends on its own after 0.1 s.
TEST_F(SupervisorTest, NoMemoryLimitNeverSamples) {
  auto memory = std::make_shared<FakeMemory>();
  memory->reading = std::uint64_t{1} << 40;
  auto settings = fast();
  settings.memory_bytes = FakeMemory::probe(memory);
  auto& sup = make(settings);
  ASSERT_TRUE(sup.start_process(spec("free", {"print", "up", "sleep", "0.1", "exit", "0"})));
  await_state("free", ProcessState::kStopped);
  EXPECT_EQ(memory->samples, 0);
}

// The child really allocates and touches 64 MiB, four times the 16 MB limit, so the supervisor's
// own probe must catch it; one restart is allowed, and the second kill leaves the entry FAILED.
TEST_F(SupervisorTest, RealChildOverItsMemoryLimitIsKilled) {
  auto& sup = make();
  proto::ProcessLimits limits;
  limits.memory_mb = 16;
  limits.max_restarts = 1;
  ASSERT_TRUE(sup.start_process(spec("hog", {"alloc", "64", "sleep", "forever"}, limits)));
  auto failed = await_state("hog", ProcessState::kFailed);
  EXPECT_EQ(failed.last_error, "memory limit 16 MB exceeded");
  EXPECT_EQ(failed.restarts, 1u);
}

// The child starts a grandchild and ignores stop requests, so ending the whole tree is the only
// way both go.
TEST_F(SupervisorTest, StopKillsTheGrandchildToo) {
  auto& sup = make();
  ASSERT_TRUE(
      sup.start_process(spec("tree", {"grandchild", "ignore-signals", "sleep", "forever"})));
  // The grandchild's pid is read from the line the child prints into its log.
  const int grandchild = std::stoi(await_log_line("tree", "grandchild "));
  ASSERT_TRUE(alive(grandchild));

  auto stopped = sup.stop_process("tree");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, ProcessState::kStopped);
  EXPECT_EQ(stopped->pid, 0);
  // Polled, not checked once, since the grandchild may linger a moment after the stop returns.
  await_gone(grandchild);
}

// The start and two restarts make three runs, each printing the secret's value and that the name
// not asked for is unset.
TEST_F(SupervisorTest, SecretsReachTheChildAndTheLogIsAppendedAcrossRestarts) {
  auto& sup = make();
  secrets_->set("KIV_T_TOKEN", "s3cret value");
  auto s =
      spec("agent", {"env", "KIV_T_TOKEN", "env", "KIV_T_OTHER", "exit", "2"}, max_restarts(2));
  s.secret_names = {"KIV_T_TOKEN"};
  ASSERT_TRUE(sup.start_process(s));
  auto failed = await_state("agent", ProcessState::kFailed);
  EXPECT_EQ(failed.restarts, 2u);

  const std::string log = log_of("agent");
  EXPECT_EQ(count_lines(log, "KIV_T_TOKEN=s3cret value"), 3u);
  // Only names that were asked for are added.
  EXPECT_EQ(count_lines(log, "KIV_T_OTHER is unset"), 3u);
  // Comparing with false passes on any answer other than false, so a result that cannot say also
  // passes.
  EXPECT_NE(platform::is_owner_only((dir_ / "logs" / "agent.log").string()), false);
  EXPECT_NE(platform::is_owner_only((dir_ / "logs").string()), false);
}

// The secret is erased after the first start, so each restart fails before a child exists: "run"
// appears once, and the failed starts use up the five default restarts.
TEST_F(SupervisorTest, RestartWhoseSecretVanishedBacksOffWithTheSecretText) {
  auto settings = fast();
  settings.backoff_base = 20ms;
  auto& sup = make(settings);
  secrets_->set("KIV_T_GONE", "x");
  auto s = spec("orphan", {"print", "run", "exit", "1"});
  s.secret_names = {"KIV_T_GONE"};
  ASSERT_TRUE(sup.start_process(s));
  secrets_->erase("KIV_T_GONE");

  auto backoff = await_status("orphan", [](const auto& st) {
    return st.state == ProcessState::kBackoff && st.restarts == 1;
  });
  EXPECT_EQ(backoff.last_error, "secret KIV_T_GONE is not available");
  // Failed starts count as restarts and as failures of the window.
  auto failed = await_state("orphan", ProcessState::kFailed);
  EXPECT_EQ(failed.restarts, 5u);
  EXPECT_EQ(failed.last_error, "secret KIV_T_GONE is not available");
  EXPECT_EQ(count_lines(log_of("orphan"), "run"), 1u);
}

// A failed start leaves no entry; the missing program's log file still exists, so the log is
// opened before the spawn.
TEST_F(SupervisorTest, StartFailures) {
  auto& sup = make();
  using Code = base::ErrorCode;
  auto missing_secret = spec("needy", {"exit", "0"});
  missing_secret.secret_names = {"KIV_T_NOWHERE"};
  auto result = sup.start_process(missing_secret);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (base::Error{Code::kFailedPrecondition,
                         "cannot start needy: secret KIV_T_NOWHERE is not available"}));
  EXPECT_FALSE(sup.process_status("needy"));

  auto missing_program = spec("ghost", {});
  missing_program.argv = {"kiv-no-such-program-xyz"};
  result = sup.start_process(missing_program);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::kFailedPrecondition);
  EXPECT_EQ(result.error().message, "cannot start ghost: spawn failed: kiv-no-such-program-xyz: " +
                                        platform::not_found_text());
  EXPECT_FALSE(sup.process_status("ghost"));
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "ghost.log"));

  // Upper case breaks the name rule, giving kInvalidArgument rather than kFailedPrecondition.
  result = sup.start_process(spec("Bad", {"exit", "0"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::kInvalidArgument);
}

TEST_F(SupervisorTest, LogDirThatCannotBeMadeIsReported) {
  // A plain file where the log directory should be makes creating the directory fail.
  std::ofstream(dir_ / "logs") << "a file in the way";
  auto& sup = make();
  auto result = sup.start_process(spec("blocked", {"exit", "0"}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("cannot start blocked: log dir: "))
      << result.error().message;
}

// A second start of a live name is refused and leaves the first child in place.
TEST_F(SupervisorTest, StartOfARunningNameIsRefusedAndAStoppedOneIsReplaced) {
  auto& sup = make();
  auto first = sup.start_process(spec("svc", {"sleep", "forever"}));
  ASSERT_TRUE(first);
  auto again = sup.start_process(spec("svc", {"exit", "0"}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            (base::Error{base::ErrorCode::kAlreadyExists, "process svc is already running"}));
  EXPECT_EQ(sup.process_status("svc")->pid, first->pid);

  // The kill counts as one restart; waiting for RUNNING again makes sure that restart finished
  // before the stop.
  ASSERT_TRUE(platform::kill_process(first->pid));
  await_status("svc",
               [](const auto& s) { return s.restarts == 1 && s.state == ProcessState::kRunning; });
  ASSERT_TRUE(sup.stop_process("svc"));
  // After a stop the name starts afresh, with restarts and last error reset.
  auto replaced = sup.start_process(spec("svc", {"sleep", "forever"}));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->restarts, 0u);
  EXPECT_EQ(replaced->last_error, "");
  EXPECT_NE(replaced->pid, first->pid);
}

TEST_F(SupervisorTest, StopAndRestartOfEntries) {
  auto& sup = make();
  auto missing = sup.stop_process("nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (base::Error{base::ErrorCode::kNotFound, "process nobody not found"}));
  EXPECT_FALSE(sup.restart_process("nobody"));

  // A FAILED entry reads STOPPED after a stop and keeps its last error.
  ASSERT_TRUE(sup.start_process(spec("broken", {"exit", "4"}, max_restarts(1))));
  await_state("broken", ProcessState::kFailed);
  auto stopped = sup.stop_process("broken");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, ProcessState::kStopped);
  EXPECT_EQ(stopped->last_error, "exited with code 4");
  // A second stop of a stopped entry gives the same status, not an error.
  EXPECT_EQ(sup.stop_process("broken"), stopped);

  // A restart starts the stored spec as a new entry.
  auto running = sup.start_process(spec("svc", {"pid", "sleep", "forever"}));
  ASSERT_TRUE(running);
  // The restart stops the old child, so its pid must disappear, and the new entry starts with 0
  // restarts.
  auto restarted = sup.restart_process("svc");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->state, ProcessState::kRunning);
  EXPECT_EQ(restarted->restarts, 0u);
  EXPECT_NE(restarted->pid, running->pid);
  await_gone(running->pid);
}

// The secret vanishes before the restart, so the new start fails and the old entry, already
// stopped by the restart, stays STOPPED.
TEST_F(SupervisorTest, RestartWhoseNewStartFailsLeavesTheOldEntryStopped) {
  auto& sup = make();
  secrets_->set("KIV_T_ONCE", "x");
  auto s = spec("fragile", {"sleep", "forever"});
  s.secret_names = {"KIV_T_ONCE"};
  ASSERT_TRUE(sup.start_process(s));
  secrets_->erase("KIV_T_ONCE");
  auto result = sup.restart_process("fragile");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, base::ErrorCode::kFailedPrecondition);
  EXPECT_EQ(sup.process_status("fragile")->state, ProcessState::kStopped);
}

// Byte order puts '-' (0x2D) before '.' (0x2E), digits before '_' (0x5F), and '_' before
// lower-case letters; a name that is a prefix of another sorts first.
TEST_F(SupervisorTest, ListIsSortedByteByByte) {
  auto& sup = make();
  for (const char* name : {"a_", "ab", "a", "a9", "a.", "a-", "b", "-z"}) {
    ASSERT_TRUE(sup.start_process(spec(name, {"exit", "0"})));
  }
  std::vector<std::string> names;
  for (const auto& status : sup.list_processes()) names.push_back(status.name);
  EXPECT_EQ(names, (std::vector<std::string>{"-z", "a", "a-", "a.", "a9", "a_", "ab", "b"}));
}

TEST_F(SupervisorTest, StopAllEndsEveryProcess) {
  auto& sup = make();
  std::vector<platform::ProcessId> pids;
  for (const char* name : {"one", "two", "three"}) {
    auto started = sup.start_process(spec(name, {"ignore-signals", "sleep", "forever"}));
    ASSERT_TRUE(started);
    pids.push_back(started->pid);
  }
  // Every child ignores stop requests, and the pids are checked at once with no polling, so
  // stop_all must return only after all of them are gone.
  sup.stop_all();
  for (const auto& status : sup.list_processes()) EXPECT_EQ(status.state, ProcessState::kStopped);
  for (auto pid : pids) EXPECT_FALSE(alive(pid));
}

}  // namespace
}  // namespace kiv::supervisor
