/*
 * Runs real child processes through spawn and checks how they start and end. This covers
 * environment additions, the working directory, stdin reading as empty, default signal actions, no
 * inherited descriptors above stderr, exit codes and signal names, killing the whole process
 * group, waiting on a wakeup or deadline, and start errors. Each test gets its own directory from
 * the SpawnTest fixture. run_sh sends a shell's stdout and stderr to out.txt there and blocks
 * until the shell exits.
 */
#include "platform/src/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/random.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/eventually.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/// A fresh directory of its own for each test, removed afterwards.
class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::byte salt[8];
    fill_random(salt);
    std::string name = "kiv-spawn-test-";
    // Each of the eight random bytes gives one hex digit from its low four bits. Each run
    // therefore gets a name with eight random hex digits.
    for (auto b : salt) name += "0123456789abcdef"[static_cast<unsigned>(b) & 15];
    dir_ = fs::temp_directory_path() / name;
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// Runs `script` under /bin/sh with its output appended to out.txt; returns how it ended.
  ExitStatus run_sh(const std::string& script, SpawnOptions options = {}) {
    // The file is opened for appending, so successive run_sh calls in one test add to out.txt
    // instead of overwriting it. Both streams share this one handle.
    auto out = open_append_private(out_path());
    EXPECT_TRUE(out.has_value());
    options.argv = {"sh", "-c", script};
    options.output = OutputMode::kHandles;
    options.stdout_to = &*out;
    options.stderr_to = &*out;
    auto child = spawn(options);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().text());
    // There is no timeout here, so a child that never ends hangs the test.
    auto status = child->wait();
    EXPECT_TRUE(status.has_value());
    return *status;
  }

  fs::path out_path() const { return dir_ / "out.txt"; }

  fs::path dir_;
};

TEST_F(SpawnTest, EnvironmentAdditionsReachTheChildAndOverride) {
  EnvOverride env;
  env.set("KIV_SPAWN_TEST_INHERITED", "from-parent");
  env.set("KIV_SPAWN_TEST_OVERRIDDEN", "old");
  SpawnOptions options;
  // The value "a b=c" checks that a space and an '=' inside a value are passed whole, not split.
  options.env = {{"KIV_SPAWN_TEST_OVERRIDDEN", "first"},
                 {"KIV_SPAWN_TEST_NEW", "a b=c"},
                 {"KIV_SPAWN_TEST_OVERRIDDEN", "last"}};
  auto status = run_sh(
      "echo \"$KIV_SPAWN_TEST_INHERITED|$KIV_SPAWN_TEST_OVERRIDDEN|$KIV_SPAWN_TEST_NEW\";"
      " env | grep -c '^KIV_SPAWN_TEST_OVERRIDDEN='",
      options);
  EXPECT_EQ(status, ExitStatus{});
  // One entry per name: the last addition replaces the inherited value.
  EXPECT_EQ(read_file(out_path()), "from-parent|last|a b=c\n1\n");
}

TEST_F(SpawnTest, WorkingDirectoryAndNullStdin) {
  SpawnOptions options;
  options.cwd = dir_.string();
  // pwd is compared with the canonical path because the temporary directory may be reached through
  // a symlink. cat ends at once on the empty stdin, so nothing appears between the directory and
  // "end".
  run_sh("pwd; cat; echo end", options);
  EXPECT_EQ(read_file(out_path()), fs::canonical(dir_).string() + "\nend\n");
}

TEST_F(SpawnTest, AnExitGivesItsCodeAndASignalItsName) {
  struct Case {
    const char* script;
    int code;
    const char* signal;  // null for a normal exit
  };
  const Case cases[] = {
      {"exit 0", 0, nullptr},           {"exit 3", 3, nullptr},
      {"exit 255", 255, nullptr},       {"kill -KILL $$", -1, "SIGKILL"},
      {"kill -TERM $$", -1, "SIGTERM"}, {"kill -SEGV $$", -1, "SIGSEGV"},
  };
  // A shell killed by a signal reports code -1 together with the signal's name. A normal exit has
  // a code and no name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ExitStatus status = run_sh(c.script);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.signal, c.signal ? std::optional<std::string>(c.signal) : std::nullopt);
  }
}

TEST_F(SpawnTest, SignalsStartAtTheirDefaults) {
  // A parent that ignores SIGTERM must not pass that on.
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &old);
  const ExitStatus status = run_sh("kill -TERM $$");
  ::sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(status, (ExitStatus{-1, "SIGTERM"}));
}

TEST_F(SpawnTest, DescriptorsAboveStderrAreNotInherited) {
  // Opened without close-on-exec, as a careless library might.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  // ls runs in the child, so /proc/self/fd lists what the child holds, not what the parent holds.
  run_sh("ls /proc/self/fd");
  ::close(leaked);
  // The listing shows 0-2 and the descriptor ls itself opened for the directory.
  std::istringstream listing(read_file(out_path()));
  std::string fd;
  int above = 0;
  while (listing >> fd) above += std::stoi(fd) > 2 ? 1 : 0;
  EXPECT_LE(above, 1) << read_file(out_path());
}

TEST_F(SpawnTest, KillReachesTheWholeProcessGroup) {
  SpawnOptions options;
  auto out = open_append_private(out_path());
  ASSERT_TRUE(out);
  // The shell prints the background sleep's pid and then waits. The grandchild is therefore alive
  // when kill is called.
  options.argv = {"sh", "-c", "sleep 60 & echo $!; wait"};
  options.output = OutputMode::kHandles;
  options.stdout_to = options.stderr_to = &*out;
  auto child = spawn(options);
  ASSERT_TRUE(child) << child.error().text();

  std::string text;
  ASSERT_TRUE(
      eventually([&] { return (text = read_file(out_path())).find('\n') != std::string::npos; }));
  // stoll reads the pid from the start of the first line and stops at the newline.
  const ProcessId grandchild = std::stoll(text);
  ASSERT_TRUE(process_exists(grandchild));

  ASSERT_TRUE(child->kill());
  EXPECT_EQ(child->wait(), (ExitStatus{-1, "SIGKILL"}));
  // The grandchild dying, not only the shell, shows the signal reached the group. Its end is
  // polled because nothing here waits for it.
  ASSERT_TRUE(eventually([&] { return !process_exists(grandchild); })) << "grandchild survived";
  // After reaping, the pid may belong to someone else: no more signals.
  EXPECT_FALSE(child->kill());
}

TEST_F(SpawnTest, DiscardingTheHandleKillsTheChild) {
  SpawnOptions options;
  options.argv = {"sleep", "60"};
  ProcessId pid = 0;
  {
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // The pid is copied out before the handle is destroyed when the block ends.
    pid = child->pid();
    ASSERT_TRUE(process_exists(pid));
  }
  // Reaped by the destructor, so the pid is gone at once.
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(SpawnTest, WaitEventSeesExitWakeupAndDeadline) {
  auto wake = Wakeup::create();
  ASSERT_TRUE(wake);
  SpawnOptions options;
  options.argv = {"sleep", "60"};
  auto child = spawn(options);
  ASSERT_TRUE(child);

  // After the 20 ms deadline, with neither an exit nor a wakeup, the result is a value with both
  // flags false, not an error.
  auto ready = child->wait_event(&*wake, std::chrono::steady_clock::now() + 20ms);
  ASSERT_TRUE(ready);
  EXPECT_FALSE(ready->exited || ready->woken);

  // A signaled Wakeup ends a wait that has no deadline, reporting woken and not exited. The wakeup
  // is then cleared by hand.
  wake->signal();
  ready = child->wait_event(&*wake, std::nullopt);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->woken);
  EXPECT_FALSE(ready->exited);
  wake->clear();
  EXPECT_FALSE(wake->is_signaled());

  ASSERT_TRUE(child->kill());
  ready = child->wait_event(&*wake, std::nullopt);
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->exited);
  // After wait_event has reported the exit, try_wait supplies the status: killed by SIGKILL.
  auto status = child->try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, std::optional(ExitStatus{-1, "SIGKILL"}));
}

TEST_F(SpawnTest, StartFailuresAreErrors) {
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<EnvVar> env;
    OsErrorKind kind;
    std::string object;  // what the error names
  };
  // Each case gives the error's object: the program as given, the path, or the cwd. An empty argv
  // or empty program name has nothing to name, so the object is empty.
  const std::string nowhere = (dir_ / "nowhere").string();
  const Case cases[] = {
      {"missing program",
       {"kiv-no-such-program-xyz"},
       "",
       {},
       OsErrorKind::kNotFound,
       "kiv-no-such-program-xyz"},
      {"missing path",
       {(dir_ / "nothing").string()},
       "",
       {},
       OsErrorKind::kNotFound,
       (dir_ / "nothing").string()},
      {"missing cwd", {"true"}, nowhere, {}, OsErrorKind::kNotFound, nowhere},
      {"cwd is a file", {"true"}, "/etc/passwd", {}, OsErrorKind::kNotDirectory, "/etc/passwd"},
      {"empty argv", {}, "", {}, OsErrorKind::kInvalid, ""},
      {"empty program", {""}, "", {}, OsErrorKind::kInvalid, ""},
      {"NUL in argument", {"echo", std::string("a\0b", 3)}, "", {}, OsErrorKind::kInvalid, "echo"},
      {"'=' in a variable name", {"true"}, "", {{"A=B", "x"}}, OsErrorKind::kInvalid, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options;
    options.argv = c.argv;
    options.cwd = c.cwd;
    options.env = c.env;
    auto child = spawn(options);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, c.kind);
    EXPECT_EQ(child.error().object, c.object);
  }
}

// Two runs append to one file, and the file is readable and writable only by its owner. A path
// that is a symlink is refused with kSymlink rather than followed to its target.
TEST_F(SpawnTest, OutputFileIsPrivateAppendedAndNoSymlink) {
  run_sh("echo one");
  run_sh("echo two");
  EXPECT_EQ(read_file(out_path()), "one\ntwo\n");
  EXPECT_EQ(fs::status(out_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::create_symlink(out_path(), dir_ / "link.txt");
  EXPECT_EQ(open_append_private((dir_ / "link.txt").string()).error().kind, OsErrorKind::kSymlink);
}

}  // namespace
}  // namespace kiv::platform
