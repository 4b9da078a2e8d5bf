// A daemon that takes connections but answers nothing: every command gives up in time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "cli/src/daemon_link.hpp"
#include "cli/tests/kiv_process.hpp"

namespace kiv::cli {
namespace {

using namespace std::chrono_literals;

// How much longer than its deadline a command may take: start-up and a loaded machine.
constexpr auto kMargin = 5s;
// Past this a command counts as hung and is killed, so that a failure cannot hang the suite.
constexpr auto kHung = kConnectLimit + 30s;

/// A real daemon stopped with SIGSTOP: the system still queues connections for it, but it
/// reads nothing, as a deadlocked daemon would. It is continued and stopped at the end,
/// whatever the test did, so that nothing is left stopped.
class StuckDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kiv({"daemon", "start"}).status, 0);
    const ProcessRun status = kiv({"--json", "daemon", "status"});
    pid = nlohmann::json::parse(status.out).value("pid", "");
    ASSERT_FALSE(pid.empty()) << status.out;
    ASSERT_EQ(box.run({"kill", "-STOP", pid}).status, 0);
  }

  void TearDown() override {
    if (!pid.empty()) box.run({"kill", "-CONT", pid});
    kiv({"daemon", "stop"});
  }

  ProcessRun kiv(std::vector<std::string> words) {
    words.insert(words.begin(), {"--home", box.home()});
    return box.kiv(words);
  }

  KivSandbox box;
  std::string pid;  // the daemon's, as its status gave it
};

/// One command run against the stuck daemon, and how long it took.
struct TimedRun {
  ProcessRun run;
  std::chrono::steady_clock::duration took;
};

// Regression: with the daemon stopped, `version`, `daemon status`, `daemon stop`, `term list`,
// `term new` and `node status` waited until they were killed.
TEST_F(StuckDaemon, EveryCommandGivesUpWithinItsDeadline) {
  const std::string silent =
      fmt::format("the daemon did not answer in {} s", kConnectLimit.count());
  const std::string hint = fmt::format(
      "the daemon (pid {0}) may be stuck: end it with `kill -KILL {0}`, then `kiv daemon start`",
      pid);
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string says;  // the message, or what a command that succeeds prints
  };
  const std::vector<Case> cases = {
      {{"version"},
       0,
       fmt::format("kiv 0.1.0 x86_64-unknown-linux-gnu\ndaemon did not answer in {} s\n",
                   kConnectLimit.count())},
      {{"--json", "version"}, 0, "\"daemon\": null"},
      {{"--json", "term", "list"}, 3, silent},
      {{"daemon", "status"}, 3, silent},
      {{"daemon", "stop"}, 3, silent},
      {{"daemon", "start"}, 3, silent},
      {{"term", "list"}, 3, silent},
      {{"term", "new", "--detach"}, 3, silent},
      {{"term", "attach"}, 3, silent},
      {{"term", "kill", "t_x"}, 3, silent},
      {{"node", "status"}, 3, silent},
      {{"node", "pair", "CODE", "--hub", "wss://hubhost/hub/acme/connect"}, 3, silent},
      {{"onboard", "--no-input"}, 3, silent},
      {{"dashboard", "--once"}, 3, "harness/cli: daemon did not answer in 2 seconds"},
  };
  // The commands wait side by side: one after the other they would take a minute.
  std::vector<std::future<TimedRun>> runs;
  for (const Case& c : cases) {
    std::vector<std::string> words{"--home", box.home()};
    words.insert(words.end(), c.words.begin(), c.words.end());
    runs.push_back(std::async(std::launch::async, [this, words] {
      const auto start = std::chrono::steady_clock::now();
      ProcessRun run = box.kiv_within(kHung, words);
      return TimedRun{std::move(run), std::chrono::steady_clock::now() - start};
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(fmt::format("kiv {}", fmt::join(c.words, " ")));
    const TimedRun timed = runs[i].get();
    const ProcessRun& run = timed.run;
    EXPECT_LT(timed.took, kConnectLimit + kMargin);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    } else if (c.words.front() == "--json") {
      const nlohmann::json error = {
          {"code", "unavailable"}, {"hint", hint}, {"message", silent}, {"module", "harness/cli"}};
      EXPECT_EQ(nlohmann::json::parse(run.out, nullptr, false), nlohmann::json({{"error", error}}))
          << run.out;
    } else {
      EXPECT_NE(run.err.find("error: " + c.says), std::string::npos) << run.err;
      if (c.says == silent) {
        EXPECT_NE(run.err.find("  hint: " + hint + "\n"), std::string::npos) << run.err;
      }
    }
  }
}

// A daemon.pid made a FIFO must not keep the command from saying that the daemon is stuck:
// the hint then only names the process to end, without its pid.
TEST_F(StuckDaemon, APidFileThatIsNotAFileLeavesOnlyThePidOutOfTheHint) {
  const std::string pid_file = box.home() + "/daemon.pid";
  ASSERT_EQ(::unlink(pid_file.c_str()), 0);
  ASSERT_EQ(::mkfifo(pid_file.c_str(), 0600), 0);
  const ProcessRun run = box.kiv_within(kHung, {"--home", box.home(), "daemon", "status"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.err, fmt::format("error: the daemon did not answer in {} s\n"
                                 "  hint: the daemon may be stuck: end its `kiv daemon run` "
                                 "process, then `kiv daemon start`\n",
                                 kConnectLimit.count()));
}

}  // namespace
}  // namespace kiv::cli
