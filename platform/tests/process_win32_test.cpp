// The Windows process backend: spawn, exit codes, job objects, environment, argv quoting,
// capture, memory and process identity. The child is this test program itself, started with
// "--as-child" and a list of steps (see run_as_child_if_asked).

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/src/capture.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/process_identity.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/spawn.hpp"
#include "platform/src/wide_win32.hpp"
#include "platform/tests/env_override.hpp"
#include "platform/tests/eventually.hpp"
#include "platform/tests/os_helpers.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

// Flushes after each line, so a parent reading the output file sees the line at once, even when
// the child is later killed.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The child's steps, run in order; the program then exits with 0:
//   exit N       exit with the 32-bit code N (decimal, may exceed 2^31)
//   sleep        sleep for ever
//   print TEXT   print TEXT
//   fill N       print N letters "x" and a line break
//   args         print each argument after "args" on a line of its own, then exit 0
//   env NAME     print "NAME=value" or "NAME is unset"
//   alloc MB     allocate and touch MB mebibytes, print "allocated"
//   grandchild   start this program sleeping, print its process id
[[noreturn]] void run_child(const std::vector<std::string>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string& step = steps[i];
    // A missing operand reads as an empty string; operand() advances i past what it takes.
    auto operand = [&] { return i + 1 < steps.size() ? steps[++i] : std::string(); };
    // The code is parsed as 64 bits and cut to UINT, so "4294967295" exits with 0xFFFFFFFF, which
    // the test expects back as -1.
    if (step == "exit") {
      ::ExitProcess(static_cast<UINT>(std::stoull(operand())));
    } else if (step == "sleep") {
      // Sleeps until killed; this loop never returns.
      for (;;) std::this_thread::sleep_for(1h);
    } else if (step == "print") {
      say(operand());
    } else if (step == "fill") {
      say(std::string(std::stoull(operand()), 'x'));
    } else if (step == "args") {
      // args takes every remaining entry, so it can only be the last step.
      for (++i; i < steps.size(); ++i) say(steps[i]);
      ::ExitProcess(0);
    } else if (step == "env") {
      const std::string name = operand();
      const wchar_t* value = _wgetenv(to_wide(name).c_str());
      // _wgetenv reads the environment this child was started with, so the parent's env changes
      // and unsets show here.
      say(value ? name + "=" + from_wide(value) : name + " is unset");
    } else if (step == "alloc") {
      const std::size_t bytes = std::stoull(operand()) << 20;
      // The block is kept for the life of the process, and filling it touches every page so all of
      // it counts as resident.
      auto* block = new char[bytes];
      std::memset(block, 1, bytes);
      say("allocated");
    } else if (step == "grandchild") {
      SpawnOptions options;
      options.argv = {current_executable().value(), "--as-child", "sleep"};
      auto grandchild = spawn(options);
      if (!grandchild) ::ExitProcess(70);
      say(std::to_string(grandchild->pid()));
      grandchild->detach();  // it stays in our job: ending our tree ends it too
    }
  }
  ::ExitProcess(0);
}

// Runs before the test framework starts: a child run of this program never reaches it.
const bool kIsChild = [] {
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // A child run is recognised only by "--as-child" as the first argument. run_child never returns,
  // so kIsChild is false wherever the tests run.
  if (args == nullptr || count < 2 || std::wstring(args[1]) != L"--as-child") return false;
  std::vector<std::string> steps;
  for (int i = 2; i < count; ++i) steps.push_back(from_wide(args[i]));
  run_child(steps);
}();

std::vector<std::string> child_argv(std::vector<std::string> steps) {
  // For example, {"exit", "3"} becomes {this program's path, "--as-child", "exit", "3"}.
  steps.insert(steps.begin(), {current_executable().value(), "--as-child"});
  return steps;
}

/// Starts `options` with both output streams appended to the file `out` (the child keeps its
/// own copies of the handle).
std::expected<Child, OsError> spawn_writing_to(const std::string& out, SpawnOptions options) {
  auto file = open_append_private(out);
  if (!file) return std::unexpected(file.error());
  options.output = OutputMode::kHandles;
  options.stdout_to = &*file;
  // Both streams share one appending handle; the pointers to file need to last only until spawn
  // returns.
  options.stderr_to = &*file;
  return spawn(options);
}

std::string output_of(std::vector<std::string> steps, const std::vector<std::string>& unset = {}) {
  // Only stdout is captured, with the names in unset removed from the child's environment; a
  // failed run marks the test failed and gives an empty string.
  auto run = run_captured(child_argv(std::move(steps)), {.unset_env = unset});
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().text());
  return run ? run->output : std::string();
}

TEST(ProcessWin32, ExitCodesKeepAll32BitsAsASignedNumber) {
  struct Case {
    const char* code;
    std::int64_t expected;
  };
  // 3221225477 exceeds 2^31, so as a signed 32-bit number it is 3221225477 - 4294967296 =
  // -1073741819; 4294967295 likewise reads as -1.
  const Case cases[] = {{"0", 0},           {"3", 3},
                        {"255", 255},       {"256", 256},
                        {"4294967295", -1}, {"3221225477", -1073741819}};  // 0xC0000005
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SpawnOptions options;
    options.argv = child_argv({"exit", c.code});
    auto child = spawn(options);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    // Only a code is expected; no signal number is reported.
    EXPECT_EQ(*status, (ExitStatus{c.expected, std::nullopt}));
    EXPECT_EQ(status->text(), "exited with code " + std::to_string(c.expected));
  }
}

TEST(ProcessWin32, ArgumentsArriveUnchanged) {
  // Spaces, an empty argument, embedded quotes, backslashes before a quote or at the end, a tab
  // and UTF-8 text each test a quoting or conversion rule.
  const std::vector<std::string> args = {
      "plain",      "two words",       "",          "quote\"inside",
      "trailing\\", "back\\\\\"slash", "tab\there", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"};
  std::vector<std::string> steps = {"args"};
  steps.insert(steps.end(), args.begin(), args.end());
  std::string expected;
  // The child's text-mode stdout turns each line break into "\r\n".
  for (const auto& arg : args) expected += arg + "\r\n";
  EXPECT_EQ(output_of(steps), expected);
}

TEST(ProcessWin32, EnvironmentIsOursWithChangesOnTop) {
  EnvOverride env;
  env.set("KIV_WIN_KEPT", "kept");
  env.set("KIV_WIN_GONE", "gone");
  env.set("KIV_WIN_REPLACED", "old");
  SpawnOptions options;
  options.argv = child_argv({"env", "KIV_WIN_KEPT", "env", "KIV_WIN_GONE", "env",
                             "KIV_WIN_REPLACED", "env", "KIV_WIN_NEW"});
  options.unset_env = {"kiv_win_gone"};  // names are matched without regard to case
  // The later of two entries that differ only in case wins, so KIV_WIN_REPLACED must read "last".
  options.env = {
      {"kiv_win_replaced", "first"}, {"KIV_WIN_REPLACED", "last"}, {"KIV_WIN_NEW", "\xe2\x82\xac"}};
  ScratchDir dir;
  auto child = spawn_writing_to(dir / "out.txt", options);
  ASSERT_TRUE(child.has_value()) << child.error().text();
  ASSERT_EQ(child->wait()->code, 0);
  EXPECT_EQ(read_file(dir / "out.txt").value(),
            "KIV_WIN_KEPT=kept\r\nKIV_WIN_GONE is "
            "unset\r\nKIV_WIN_REPLACED=last\r\nKIV_WIN_NEW=\xe2\x82\xac\r\n");
}

TEST(ProcessWin32, StartFailuresNameWhatIsMissing) {
  ScratchDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "script.cmd", "echo hi\r\n"));
  struct Case {
    const char* name;
    SpawnOptions options;
    OsErrorKind kind;
    std::string object;
  };
  SpawnOptions missing_program;
  missing_program.argv = {"kiv-no-such-program-anywhere"};
  SpawnOptions missing_dir;
  missing_dir.argv = child_argv({"exit", "0"});
  missing_dir.cwd = dir / "absent";
  SpawnOptions batch_file;
  // A .cmd file runs through the command interpreter, where "& whoami" would start a second
  // command, so spawn must refuse it as kInvalid.
  batch_file.argv = {dir / "script.cmd", "& whoami"};
  SpawnOptions empty;
  // The four cases name a missing program, a missing working directory, a batch file and an empty
  // argv; each must fail with the kind and object given.
  const Case cases[] = {
      {"missing program", missing_program, OsErrorKind::kNotFound, "kiv-no-such-program-anywhere"},
      {"missing directory", missing_dir, OsErrorKind::kNotFound, dir / "absent"},
      {"batch file", batch_file, OsErrorKind::kInvalid, dir / "script.cmd"},
      {"no argv", empty, OsErrorKind::kInvalid, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn(c.options);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().kind, c.kind) << child.error().text();
    EXPECT_EQ(child.error().object, c.object);
  }
}

TEST(ProcessWin32, KillEndsTheWholeTree) {
  SpawnOptions options;
  options.argv = child_argv({"grandchild", "sleep"});
  ScratchDir dir;
  auto child = spawn_writing_to(dir / "out.txt", options);
  ASSERT_TRUE(child.has_value()) << child.error().text();
  std::string line;
  // Waits for the line break so the whole grandchild id is in the file; stoll then stops at the
  // "\r\n".
  ASSERT_TRUE(eventually([&] {
    line = read_file(dir / "out.txt").value_or("");
    return line.find('\n') != std::string::npos;
  }));
  const ProcessId grandchild = std::stoll(line);
  ASSERT_TRUE(process_exists(grandchild));
  ASSERT_TRUE(child->kill().has_value());
  // A killed child reads exit code 1.
  EXPECT_EQ(child->wait()->code, 1);
  // The grandchild is not this test's child, so only ending the job tree can end it; eventually
  // allows for the delay.
  EXPECT_TRUE(eventually([&] { return !process_exists(grandchild); }))
      << "the grandchild outlived the kill";
  EXPECT_FALSE(child->kill().has_value()) << "a reaped child cannot be killed again";
}

TEST(ProcessWin32, DiscardingTheHandleKillsTheChildButDetachingDoesNot) {
  ProcessId discarded = 0;
  {
    SpawnOptions options;
    options.argv = child_argv({"sleep"});
    auto child = spawn(options);
    ASSERT_TRUE(child.has_value()) << child.error().text();
    discarded = child->pid();
  }
  // Leaving the block destroyed the Child without detach, which ended the process.
  EXPECT_FALSE(process_exists(discarded));

  SpawnOptions options;
  options.argv = child_argv({"sleep"});
  auto child = spawn(options);
  ASSERT_TRUE(child.has_value());
  const ProcessId detached = child->pid();
  // After detach, destroying the handle moved out of it leaves the process running; kill_process
  // then ends it so it does not outlive the test.
  child->detach();
  { auto gone = std::move(*child); }
  EXPECT_TRUE(process_exists(detached));
  ASSERT_TRUE(kill_process(detached));
  EXPECT_TRUE(eventually([&] { return !process_exists(detached); }));
}

TEST(ProcessWin32, WaitEventSeesTheWakeupTheDeadlineAndTheExit) {
  SpawnOptions options;
  options.argv = child_argv({"sleep"});
  auto child = spawn(options);
  ASSERT_TRUE(child.has_value());
  auto wake = Wakeup::create();
  ASSERT_TRUE(wake.has_value());

  // Neither a wakeup nor an exit happens within 50 ms, so both flags stay false.
  auto timed_out = child->wait_event(&*wake, std::chrono::steady_clock::now() + 50ms);
  ASSERT_TRUE(timed_out.has_value());
  EXPECT_FALSE(timed_out->exited);
  EXPECT_FALSE(timed_out->woken);

  // The signal may come before or after wait_event starts to wait; either way it must return woken
  // with no deadline set.
  std::thread raiser([&] { wake->signal(); });
  auto woken = child->wait_event(&*wake, std::nullopt);
  raiser.join();
  ASSERT_TRUE(woken.has_value());
  EXPECT_TRUE(woken->woken);
  EXPECT_FALSE(woken->exited);

  ASSERT_TRUE(child->kill());
  // After kill the exit must arrive within 30 s, and try_wait then has the status ready without
  // blocking.
  auto exited = child->wait_event(nullptr, std::chrono::steady_clock::now() + 30s);
  ASSERT_TRUE(exited.has_value());
  EXPECT_TRUE(exited->exited);
  EXPECT_TRUE(child->try_wait().value().has_value());
}

TEST(ProcessWin32, CaptureKeepsStdoutAndDropsStderrAndUnsetVariables) {
  EnvOverride env;
  env.set("KIV_WIN_CAPTURE_GONE", "x");
  // The variable is set here but listed to unset, so the child reports it unset; only stdout lines
  // appear.
  EXPECT_EQ(output_of({"print", "line", "env", "KIV_WIN_CAPTURE_GONE"}, {"KIV_WIN_CAPTURE_GONE"}),
            "line\r\nKIV_WIN_CAPTURE_GONE is unset\r\n");
  // More than a pipe holds: the reading must go on while the child writes.
  auto big = run_captured(child_argv({"fill", "300000"}));
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->output, std::string(300'000, 'x') + "\r\n");
}

TEST(ProcessWin32, CapturedRunCutsTheOutputAndEndsAtItsLimit) {
  // max_output 4 keeps only "abcd" of the printed line, and the run still succeeds.
  auto cut =
      run_captured(child_argv({"print", "abcdefghij"}), {.max_output = 4, .time_limit = 30s});
  ASSERT_TRUE(cut.has_value()) << cut.error().text();
  EXPECT_EQ(cut->output, "abcd");
  const auto started = std::chrono::steady_clock::now();
  // The child prints and then sleeps for ever. The 300 ms limit must end the run with kTimedOut,
  // well within 20 s, despite the partial output.
  auto slow = run_captured(child_argv({"print", "partial", "sleep"}),
                           {.max_output = 4096, .time_limit = 300ms});
  ASSERT_FALSE(slow.has_value());
  EXPECT_TRUE(slow.error().is(OsErrorKind::kTimedOut));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(ProcessWin32, WorkingSetGrowsWithTouchedMemory) {
  SpawnOptions options;
  ScratchDir dir;
  options.argv = child_argv({"alloc", "64", "sleep"});
  auto child = spawn_writing_to(dir / "out.txt", options);
  ASSERT_TRUE(child.has_value());
  // Waiting for "allocated" ensures the 64 MiB is touched before the child's working set is read.
  ASSERT_TRUE(
      eventually([&] { return read_file(dir / "out.txt").value_or("") == "allocated\r\n"; }));
  EXPECT_GE(process_resident_bytes(child->pid()), 64u << 20);
  EXPECT_GT(process_resident_bytes(current_pid()), 0u);
  ASSERT_TRUE(child->kill());
  ASSERT_TRUE(child->wait());
  // Id 0 names no process and reads zero.
  EXPECT_EQ(process_resident_bytes(0), 0u);
}

TEST(ProcessWin32, IdentityTellsRunsApartAndEndsOnlyTheSameRun) {
  SpawnOptions options;
  options.argv = child_argv({"sleep"});
  auto child = spawn(options);
  ASSERT_TRUE(child.has_value());
  auto who = identify_process(child->pid());
  ASSERT_TRUE(who.has_value());
  EXPECT_EQ(identify_process(child->pid()), who) << "the same run reads the same";

  // A start time one tick later stands for another run that got the same id.
  ProcessIdentity other_run = *who;
  other_run.start_time += 1;
  EXPECT_EQ(end_process_group(other_run, 1s), false) << "a reused id is left alone";
  EXPECT_TRUE(process_exists(child->pid()));

  // The matching identity ends the child and reports true; once it has gone, its id identifies
  // nothing.
  EXPECT_EQ(end_process_group(*who, 30s), true);
  EXPECT_TRUE(eventually([&] { return !process_exists(child->pid()); }));
  EXPECT_EQ(identify_process(child->pid()), std::nullopt);
  EXPECT_EQ(identify_process(0), std::nullopt);
}

}  // namespace
}  // namespace kiv::platform
