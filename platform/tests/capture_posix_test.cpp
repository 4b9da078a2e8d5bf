/*
 * Tests run_captured on POSIX by running /bin/sh scripts. It checks the captured standard output
 * and exit code, and the cut-off output under max_output and a time limit. It also checks that
 * named environment variables are removed, that a program which cannot start fails, and that one
 * running past its limit is killed.
 */
#include "platform/src/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/tests/env_override.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

// Each script runs twice: for the whole output with the exit status, and for the first
// `max_output` bytes within a time limit.
TEST(RunCaptured, KeepsStandardOutputAndTheExitOrItsFirstBytes) {
  struct Case {
    std::string script;
    std::string output;
    int code;
    std::size_t max_output;
  };
  const std::vector<Case> cases = {
      {"printf 'a\\0b\\n'", std::string("a\0b\n", 4), 0, 4096},
      {"echo out; echo err >&2; exit 3", "out\n", 3, 4096},
      {"echo to-stderr >&2", "", 0, 4096},
      {"printf abcdef; exit 3", "abcdef", 3, 4},
      {"head -c 200000 /dev/zero", std::string(200000, '\0'), 0, 4096},  // more than a pipe holds
      {"head -c 100000 /dev/zero | tr '\\0' x", std::string(100000, 'x'), 0, 10},
      {"read line; echo \"[$line]\"", "[]\n", 0, 4096},  // stdin is the null device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Without options the run gives the whole output and the status; standard error is not
    // captured, as the case writing err shows.
    auto run = run_captured({"/bin/sh", "-c", c.script});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->output, c.output);
    EXPECT_EQ(run->status.code, c.code);

    auto cut =
        run_captured({"/bin/sh", "-c", c.script}, {.max_output = c.max_output, .time_limit = 20s});
    ASSERT_TRUE(cut) << cut.error().text();
    // With a limit only the first max_output bytes are kept: 'abcdef' cut at 4 gives 'abcd', and a
    // case shorter than 4096 is kept whole because substr stops at the end.
    EXPECT_EQ(cut->output, c.output.substr(0, c.max_output));
  }
}

TEST(RunCaptured, RemovesTheNamedVariablesOnly) {
  EnvOverride env;
  env.set("KIV_CAPTURE_GONE", "x");
  env.set("KIV_CAPTURE_KEPT", "y");
  auto run = run_captured(
      {"/bin/sh", "-c", "echo \"${KIV_CAPTURE_GONE-unset} ${KIV_CAPTURE_KEPT-unset}\""},
      {.unset_env = {"KIV_CAPTURE_GONE"}});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "unset y\n");
}

TEST(RunCaptured, AProgramThatCannotStartFails) {
  EXPECT_FALSE(run_captured({"/nonexistent/program"}));
  EXPECT_FALSE(run_captured({"/nonexistent/program"}, {.max_output = 4096, .time_limit = 20s}));
}

TEST(RunCaptured, KillsAProgramThatOverstaysItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  auto slow = run_captured({"/bin/sh", "-c", "printf partial; exec sleep 60"},
                           {.max_output = 4096, .time_limit = 300ms});
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().text().find("timed out"), std::string::npos) << slow.error().text();
  // The sleep would last 60 s, so finishing well under 30 s shows that the 300 ms limit ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace kiv::platform
