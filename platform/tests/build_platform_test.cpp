#include "platform/src/build_platform.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/src/current_process.hpp"

namespace kiv::platform {
namespace {

TEST(BuildPlatform, NamesTheSystemThisTestRunsOn) {
  const BuildPlatform& build = build_platform();
  const std::string target(build.release_target);
  EXPECT_TRUE(target.starts_with(std::string(build.arch) + "-")) << target;
  EXPECT_NE(target.find(build.os), std::string::npos) << target;

  // Only Windows programs are .exe files: a build given the other system's names fails here.
  auto program = current_executable();
  ASSERT_TRUE(program) << program.error().text();
  EXPECT_EQ(program->ends_with(".exe"), build.os == "windows") << *program;
}

}  // namespace
}  // namespace kiv::platform
