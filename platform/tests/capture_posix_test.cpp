#include "platform/src/capture.hpp"

#include <gtest/gtest.h>

#include "platform/tests/env_override.hpp"

namespace kiv::platform {
namespace {

TEST(RunCaptured, KeepsStandardOutputWholeAndReportsTheExit) {
  struct Case {
    std::string script;
    std::string output;
    int code;
  };
  const std::vector<Case> cases = {
      {"printf 'a\\0b\\n'", std::string("a\0b\n", 4), 0},
      {"echo out; echo err >&2; exit 3", "out\n", 3},
      {"head -c 200000 /dev/zero", std::string(200000, '\0'), 0},  // more than a pipe holds
      {"read line; echo \"[$line]\"", "[]\n", 0},                     // stdin is the null device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto run = run_captured({"/bin/sh", "-c", c.script});
    ASSERT_TRUE(run) << run.error().text();
    EXPECT_EQ(run->output, c.output);
    EXPECT_EQ(run->status.code, c.code);
  }
}

TEST(RunCaptured, RemovesTheNamedVariablesOnly) {
  EnvOverride env;
  env.set("KIV_CAPTURE_GONE", "x");
  env.set("KIV_CAPTURE_KEPT", "y");
  auto run = run_captured({"/bin/sh", "-c", "echo \"${KIV_CAPTURE_GONE-unset} ${KIV_CAPTURE_KEPT-unset}\""},
                          {"KIV_CAPTURE_GONE"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->output, "unset y\n");
}

TEST(RunCaptured, AProgramThatCannotStartFails) {
  EXPECT_FALSE(run_captured({"/nonexistent/program"}));
}

}  // namespace
}  // namespace kiv::platform
