#include "supervisor/src/supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/src/ids.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/random.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::supervisor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using proto::ProcessState;

constexpr const char* kChild = KIV_TEST_CHILD;

/// Secrets kept in a map that a test can change while processes run. Lookups from a
/// chosen one on can be held until the test lets them go.
class TestSecrets : public SecretSource {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    std::unique_lock lock(mu_);
    const int number = ++lookups_;
    held_.wait(lock, [&] { return number < hold_from_; });
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mu_);
    values_[name] = value;
  }
  void erase(const std::string& name) {
    std::lock_guard lock(mu_);
    values_.erase(name);
  }
  /// Holds the `number`-th lookup (counting from 1) and every later one.
  void hold_from(int number) {
    std::lock_guard lock(mu_);
    hold_from_ = number;
  }
  void release() {
    std::lock_guard lock(mu_);
    hold_from_ = std::numeric_limits<int>::max();
    held_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable held_;
  mutable int lookups_ = 0;
  int hold_from_ = std::numeric_limits<int>::max();
  std::map<std::string, std::string> values_;
};

/// A supervisor with short timings, logging into a directory of its own.
class SupervisorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kiv-sup-test-" + base::random_id(10, platform::fill_random));
    secrets_ = std::make_shared<TestSecrets>();
  }
  void TearDown() override {
    sup_.reset();
    fs::remove_all(dir_);
  }

  Supervisor& make(SupervisorSettings settings = fast()) {
    sup_ = Supervisor::create(secrets_, (dir_ / "logs").string(), std::move(settings));
    return *sup_;
  }

  static SupervisorSettings fast() {
    SupervisorSettings settings;
    settings.backoff_base = 1ms;
    settings.memory_sample_period = 5ms;
    return settings;
  }

  static proto::ProcessSpec spec(std::string name, std::vector<std::string> steps,
                                 std::optional<proto::ProcessLimits> limits = std::nullopt) {
    proto::ProcessSpec s;
    s.name = std::move(name);
    s.argv = {kChild};
    s.argv.insert(s.argv.end(), steps.begin(), steps.end());
    s.limits = limits;
    return s;
  }

  static proto::ProcessLimits max_restarts(std::uint32_t n) {
    proto::ProcessLimits limits;
    limits.max_restarts = n;
    return limits;
  }

  /// Polls the status of `name` until `done` holds; fails the test after 10 s.
  template <class Pred>
  proto::ProcessStatus await_status(const std::string& name, Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      auto status = sup_->process_status(name);
      if (status && done(*status)) return *status;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "status of " << name << " never matched; state "
                      << (status ? static_cast<int>(status->state) : -1);
        return status.value_or(proto::ProcessStatus{});
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  proto::ProcessStatus await_state(const std::string& name, ProcessState state) {
    return await_status(name, [&](const proto::ProcessStatus& s) { return s.state == state; });
  }

  std::string log_of(const std::string& name) const {
    std::ifstream in(dir_ / "logs" / (name + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// Waits until the log of `name` holds a line starting with `prefix`; returns the rest.
  std::string await_log_line(const std::string& name, const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::istringstream lines(log_of(name));
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no line " << prefix << " in the log of " << name;
        return {};
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  static bool alive(platform::ProcessId pid) { return platform::process_exists(pid); }

  static void await_gone(platform::ProcessId pid) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (alive(pid)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "process " << pid << " survived";
      std::this_thread::sleep_for(2ms);
    }
  }

  static std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) n += l == line ? 1 : 0;
    return n;
  }

  fs::path dir_;
  std::shared_ptr<TestSecrets> secrets_;
  std::shared_ptr<Supervisor> sup_;
};

TEST_F(SupervisorTest, StartReportsTheRunningChild) {
  auto& sup = make();
  auto started = sup.start_process(spec("fresh", {"sleep", "forever"}));
  ASSERT_TRUE(started) << started.error().text();
  EXPECT_EQ(started->name, "fresh");
  EXPECT_EQ(started->state, ProcessState::kRunning);
  EXPECT_GT(started->pid, 0);
  EXPECT_EQ(started->restarts, 0u);
  EXPECT_GT(started->started_at, 0);
  EXPECT_EQ(started->last_error, "");
  EXPECT_EQ(sup.process_status("fresh"), started);
}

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
    EXPECT_EQ(status.pid, 0);
    EXPECT_EQ(status.last_error, c.last_error);
    EXPECT_EQ(count_lines(log_of(c.name), "run"), c.runs);
  }
}

TEST_F(SupervisorTest, ChildKilledBySignalNamesTheSignal) {
  auto& sup = make();
  auto started = sup.start_process(spec("victim", {"sleep", "forever"}, max_restarts(1)));
  ASSERT_TRUE(started);
  ASSERT_TRUE(platform::send_stop_signal(started->pid, platform::StopSignal::kTerminate));
  auto status = await_status("victim", [](const auto& s) { return s.restarts == 1; });
  EXPECT_EQ(status.last_error, "killed by signal 15 (Terminated)");
}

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
  EXPECT_EQ(stopped->restarts, 0u);
  EXPECT_EQ(stopped->last_error, "exited with code 1");
}

TEST_F(SupervisorTest, StopWhileStartingEndsStoppedWithTheNewChildKilled) {
  auto& sup = make();
  secrets_->set("KIV_T_GATE", "x");
  // The restart's lookup is held: the process reads STARTING meanwhile.
  secrets_->hold_from(2);
  auto s = spec("gated", {"pid", "sleep", "forever"});
  s.secret_names = {"KIV_T_GATE"};
  auto first = sup.start_process(s);
  ASSERT_TRUE(first);
  ASSERT_TRUE(platform::kill_process(first->pid));
  await_state("gated", ProcessState::kStarting);

  std::optional<std::expected<proto::ProcessStatus, SupervisorError>> stopped;
  std::thread stopper([&] { stopped = sup.stop_process("gated"); });
  // Give the stop time to be queued behind the start; either order must end STOPPED.
  std::this_thread::sleep_for(20ms);
  secrets_->release();
  stopper.join();
  ASSERT_TRUE(stopped && *stopped);
  EXPECT_EQ((*stopped)->state, ProcessState::kStopped);
  EXPECT_EQ((*stopped)->restarts, 1u);
  EXPECT_EQ(sup.process_status("gated")->state, ProcessState::kStopped);
  // The child started by the restart was taken down by the stop, not left running.
  EXPECT_EQ(platform::live_children(), std::vector<platform::ProcessId>{});
}

/// A memory reading the test sets, counting its samples. Shared with the probe, since the
/// supervision thread samples until the supervisor is gone, after the test body has ended.
struct FakeMemory {
  std::atomic<std::uint64_t> reading{0};
  std::atomic<int> samples{0};

  static MemoryProbe probe(const std::shared_ptr<FakeMemory>& memory) {
    return [memory](int) {
      ++memory->samples;
      return memory->reading.load();
    };
  }
};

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

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (samples < 5) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  auto status = sup.process_status("hungry");
  EXPECT_EQ(status->state, ProcessState::kRunning);
  EXPECT_EQ(status->restarts, 0u);

  reading = (3u << 20) + 1;
  status = await_status("hungry", [](const auto& s) { return !s.last_error.empty(); });
  EXPECT_EQ(status->last_error, "memory limit 3 MB exceeded");
}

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

TEST_F(SupervisorTest, StopKillsTheGrandchildToo) {
  auto& sup = make();
  ASSERT_TRUE(sup.start_process(spec("tree", {"grandchild", "ignore-signals", "sleep", "forever"})));
  const int grandchild = std::stoi(await_log_line("tree", "grandchild "));
  ASSERT_TRUE(alive(grandchild));

  auto stopped = sup.stop_process("tree");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, ProcessState::kStopped);
  EXPECT_EQ(stopped->pid, 0);
  await_gone(grandchild);
}

TEST_F(SupervisorTest, SecretsReachTheChildAndTheLogIsAppendedAcrossRestarts) {
  auto& sup = make();
  secrets_->set("KIV_T_TOKEN", "s3cret value");
  auto s = spec("agent", {"env", "KIV_T_TOKEN", "env", "KIV_T_OTHER", "exit", "2"}, max_restarts(2));
  s.secret_names = {"KIV_T_TOKEN"};
  ASSERT_TRUE(sup.start_process(s));
  auto failed = await_state("agent", ProcessState::kFailed);
  EXPECT_EQ(failed.restarts, 2u);

  const std::string log = log_of("agent");
  EXPECT_EQ(count_lines(log, "KIV_T_TOKEN=s3cret value"), 3u);
  // Only names that were asked for are added.
  EXPECT_EQ(count_lines(log, "KIV_T_OTHER is unset"), 3u);
  EXPECT_EQ(fs::status(dir_ / "logs" / "agent.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_ / "logs").permissions() & fs::perms::all, fs::perms::owner_all);
}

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

TEST_F(SupervisorTest, StartFailures) {
  auto& sup = make();
  using Code = SupervisorErrorCode;
  auto missing_secret = spec("needy", {"exit", "0"});
  missing_secret.secret_names = {"KIV_T_NOWHERE"};
  auto result = sup.start_process(missing_secret);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (SupervisorError{Code::kFailedPrecondition, "cannot start needy: secret KIV_T_NOWHERE is not available"}));
  EXPECT_FALSE(sup.process_status("needy"));

  auto missing_program = spec("ghost", {});
  missing_program.argv = {"kiv-no-such-program-xyz"};
  result = sup.start_process(missing_program);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::kFailedPrecondition);
  EXPECT_EQ(result.error().message,
            "cannot start ghost: spawn failed: kiv-no-such-program-xyz: No such file or directory");
  EXPECT_FALSE(sup.process_status("ghost"));
  EXPECT_TRUE(fs::exists(dir_ / "logs" / "ghost.log"));

  fs::create_directories(dir_ / "logs");
  fs::create_symlink("/etc/passwd", dir_ / "logs" / "linked.log");
  result = sup.start_process(spec("linked", {"exit", "0"}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("cannot start linked: log file: ")) << result.error().message;

  result = sup.start_process(spec("Bad", {"exit", "0"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, Code::kInvalidArgument);
}

TEST_F(SupervisorTest, LogDirThatCannotBeMadeIsReported) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "logs") << "a file in the way";
  auto& sup = make();
  auto result = sup.start_process(spec("blocked", {"exit", "0"}));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("cannot start blocked: log dir: ")) << result.error().message;
}

TEST_F(SupervisorTest, StartOfARunningNameIsRefusedAndAStoppedOneIsReplaced) {
  auto& sup = make();
  auto first = sup.start_process(spec("svc", {"sleep", "forever"}));
  ASSERT_TRUE(first);
  auto again = sup.start_process(spec("svc", {"exit", "0"}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), (SupervisorError{SupervisorErrorCode::kAlreadyExists, "process svc is already running"}));
  EXPECT_EQ(sup.process_status("svc")->pid, first->pid);

  ASSERT_TRUE(platform::kill_process(first->pid));
  await_status("svc", [](const auto& s) { return s.restarts == 1 && s.state == ProcessState::kRunning; });
  ASSERT_TRUE(sup.stop_process("svc"));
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
  EXPECT_EQ(missing.error(), (SupervisorError{SupervisorErrorCode::kNotFound, "process nobody not found"}));
  EXPECT_FALSE(sup.restart_process("nobody"));

  // A FAILED entry reads STOPPED after a stop and keeps its last error.
  ASSERT_TRUE(sup.start_process(spec("broken", {"exit", "4"}, max_restarts(1))));
  await_state("broken", ProcessState::kFailed);
  auto stopped = sup.stop_process("broken");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, ProcessState::kStopped);
  EXPECT_EQ(stopped->last_error, "exited with code 4");
  EXPECT_EQ(sup.stop_process("broken"), stopped);

  // A restart starts the stored spec as a new entry.
  auto running = sup.start_process(spec("svc", {"pid", "sleep", "forever"}));
  ASSERT_TRUE(running);
  auto restarted = sup.restart_process("svc");
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->state, ProcessState::kRunning);
  EXPECT_EQ(restarted->restarts, 0u);
  EXPECT_NE(restarted->pid, running->pid);
  await_gone(running->pid);
}

TEST_F(SupervisorTest, RestartWhoseNewStartFailsLeavesTheOldEntryStopped) {
  auto& sup = make();
  secrets_->set("KIV_T_ONCE", "x");
  auto s = spec("fragile", {"sleep", "forever"});
  s.secret_names = {"KIV_T_ONCE"};
  ASSERT_TRUE(sup.start_process(s));
  secrets_->erase("KIV_T_ONCE");
  auto result = sup.restart_process("fragile");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, SupervisorErrorCode::kFailedPrecondition);
  EXPECT_EQ(sup.process_status("fragile")->state, ProcessState::kStopped);
}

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
  sup.stop_all();
  for (const auto& status : sup.list_processes()) EXPECT_EQ(status.state, ProcessState::kStopped);
  for (auto pid : pids) EXPECT_FALSE(alive(pid));
}

}  // namespace
}  // namespace kiv::supervisor
