// kiv started with standard streams closed, as a script or a service manager may start it: its
// output never lands in a file or socket it opened itself, and a closed stdout is a failure.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cli/tests/kiv_process.hpp"
#include "platform/tests/eventually.hpp"

namespace kiv::cli {
namespace {

class ClosedStreams : public ::testing::Test {
 protected:
  ~ClosedStreams() override { box.kiv({"--home", home, "daemon", "stop"}); }

  /// The command line of `kiv --home <home> words...` with `redirections` ("<&-", ">&-", ...)
  /// applied by the shell.
  std::vector<std::string> closing(const std::string& redirections,
                                   std::vector<std::string> words) const {
    words.insert(words.begin(),
                 {"sh", "-c", "exec \"$0\" \"$@\" " + redirections, kiv_program(), "--home", home});
    return words;
  }

  KivSandbox box;
  std::string home = box.home();
};

TEST_F(ClosedStreams, OutputToAClosedStreamIsAFailureAndGoesNowhereElse) {
  ASSERT_EQ(box.kiv({"--home", home, "daemon", "start"}).status, 0);
  ASSERT_EQ(box.kiv({"--home", home, "term", "new", "-d", "--", "sleep", "60"}).status, 0);
  const std::string closed_stdout = "failed printing to stdout: Bad file descriptor\n";
  struct Case {
    std::string closing;
    std::vector<std::string> words;
    int status;
    std::string out_starts;  // empty: stdout must be empty
    std::string err;
  };
  const Case cases[] = {
      {">&-", {"daemon", "status"}, 1, "", closed_stdout},
      {">&-", {"--json", "daemon", "status"}, 1, "", closed_stdout},
      {">&-", {"term", "list"}, 1, "", closed_stdout},
      {">&-", {"--json", "term", "list"}, 1, "", closed_stdout},
      {">&-", {"term", "new", "-d", "--", "sleep", "60"}, 1, "", closed_stdout},
      {">&-",
       {"term", "kill", "nosuch"},
       1,
       "",
       "error: no terminal nosuch\n  hint: see them: kiv term list\n"},
      {">&-", {"--json", "term", "kill", "nosuch"}, 1, "", closed_stdout},
      {"2>&-", {"daemon", "status"}, 0, "✓ daemon 0.1.0 running", ""},
      {"2>&-", {"term", "kill", "nosuch"}, 1, "", ""},
      {"<&-", {"term", "list"}, 0, "ID ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", fmt::join(c.words, " "), c.closing));
    const ProcessRun run = box.run(closing(c.closing, c.words));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.out_starts.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(run.out.starts_with(c.out_starts)) << run.out;
  }
}

/// Where descriptor `fd` of process `pid` leads, and whether it was opened for reading (0),
/// writing (1) or both (2).
std::pair<std::string, int> descriptor(const std::string& pid, int fd) {
  const std::string proc = "/proc/" + pid;
  std::error_code ignored;
  const std::string target =
      std::filesystem::read_symlink(fmt::format("{}/fd/{}", proc, fd), ignored).string();
  const std::string info = platform::read_file(fmt::format("{}/fdinfo/{}", proc, fd)).value_or("");
  const auto flags = info.find("flags:");
  const int access = flags == std::string::npos
                         ? -1
                         : static_cast<int>(std::stoul(info.substr(flags + 6), nullptr, 8) & 3);
  return {target, access};
}

TEST_F(ClosedStreams, ADaemonStartedWithoutStandardStreamsKeepsThemFree) {
  std::vector<std::string> argv = box.clean_env();
  std::ranges::move(closing("<&- >&- 2>&-", {"daemon", "run"}), std::back_inserter(argv));
  auto daemon = platform::spawn({.argv = std::move(argv)});
  ASSERT_TRUE(daemon) << daemon.error().text();
  nlohmann::json status;
  ASSERT_TRUE(platform::eventually([&] {
    const ProcessRun run = box.kiv({"--home", home, "--json", "daemon", "status"});
    status = nlohmann::json::parse(run.out, nullptr, false);
    return run.status == 0;
  }));
  const std::string pid = status.value("pid", "");
  ASSERT_EQ(pid, std::to_string(daemon->pid()));
  // A terminal too: its console must not land on a standard stream either.
  ASSERT_EQ(box.kiv({"--home", home, "term", "new", "-d", "--", "sleep", "60"}).status, 0);

  // The null device in each place, opened so that the daemon's own reads and writes still fail.
  const std::pair<std::string, int> expected[] = {
      {"/dev/null", 1}, {"/dev/null", 0}, {"/dev/null", 0}};
  for (int fd = 0; fd <= 2; ++fd) {
    SCOPED_TRACE(fd);
    EXPECT_EQ(descriptor(pid, fd), expected[fd]);
  }

  const ProcessRun stop = box.kiv({"--home", home, "daemon", "stop"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  auto ended =
      daemon->wait_event(nullptr, std::chrono::steady_clock::now() + platform::test_patience());
  ASSERT_TRUE(ended && ended->exited);
  auto exit = daemon->try_wait();
  ASSERT_TRUE(exit && *exit);
  EXPECT_EQ((*exit)->code, 0);
  // What it logged went nowhere: its lock files hold what it meant them to hold.
  const std::string endpoint = status.value("endpoint", "");
  EXPECT_EQ(platform::read_file(home + "/daemon.pid.lock").value_or("?"), endpoint);
  EXPECT_EQ(platform::read_file(endpoint + ".lock").value_or("?"), "");
}

}  // namespace
}  // namespace kiv::cli
