#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "platform/src/capture.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/env.hpp"
#include "platform/src/files.hpp"
#include "platform/src/program_file.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "update/src/download.hpp"
#include "update/src/sha256.hpp"
#include "update/tests/release_fixture.hpp"

namespace kiv::update {
namespace {

using namespace std::chrono_literals;

// Started with KIV_TEST_STAND_IN set, this program is a stand-in for a running kiv: it waits,
// before any test runs, until it is killed.
const bool kStandIn = [] {
  // This runs during static initialization, so a copy started with the variable set blocks before
  // gtest sees any arguments.
  if (!platform::get_env_nonempty("KIV_TEST_STAND_IN")) return false;
  std::promise<void> never;
  // The promise is never fulfilled, so this waits until the process is killed.
  never.get_future().wait();
  return true;
}();

TEST(Update, ReplacesTheFileOfARunningProgramWhichKeepsRunning) {
  auto running = platform::current_executable();
  ASSERT_TRUE(running) << running.error().text();
  const std::string old_build = platform::read_file(*running).value_or("");
  ASSERT_FALSE(old_build.empty());
  // Still this test program, so still runnable, but told apart by the bytes added at its end.
  const std::string new_build = old_build + "a newer build";

  platform::ScratchDir dir;
  // The test executable's extension is kept, for example .exe on Windows, so the copy stays
  // runnable.
  const std::string program = dir / ("kiv" + std::filesystem::path(*running).extension().string());
  ASSERT_TRUE(platform::write_file_atomic(program, old_build));
  // owner_all lets the owner execute the copy written by write_file_atomic.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  platform::SpawnOptions options;
  options.argv = {program};
  options.env = {{"KIV_TEST_STAND_IN", "1"}};
  auto stand_in = platform::spawn(options);
  ASSERT_TRUE(stand_in) << stand_in.error().text();

  FakeReleases releases;
  releases.serve("/build", new_build, 200, "application/octet-stream");
  Sha256 digest;
  digest.update(new_build);
  // The digest and size given are those of new_build, so the downloaded bytes match what the
  // download is told to expect.
  auto download = download_release(
      releases.site(), {releases.base() + "/build", digest.finish_hex(), new_build.size()},
      dir.path, nullptr);
  ASSERT_TRUE(download) << download.error().message;
  auto replaced = platform::replace_program_file(*download, program);
  ASSERT_TRUE(replaced) << replaced.error().text();

  EXPECT_EQ(platform::read_file(program).value_or(""), new_build);
  // The downloaded file is gone after the replace, so it was moved into place rather than copied.
  EXPECT_FALSE(std::filesystem::exists(*download));
  auto still = stand_in->try_wait();
  ASSERT_TRUE(still) << still.error().text();
  EXPECT_FALSE(still->has_value()) << "the running program was disturbed";
  stand_in->kill_and_reap();

  // The new build runs under the old path.
  auto listed = platform::run_captured({program, "--gtest_list_tests"},
                                       {.max_output = 1 << 20, .time_limit = 120s});
  ASSERT_TRUE(listed) << listed.error().text();
  EXPECT_NE(listed->output.find("ReplacesTheFileOfARunningProgramWhichKeepsRunning"),
            std::string::npos)
      << listed->output;
}

}  // namespace
}  // namespace kiv::update
