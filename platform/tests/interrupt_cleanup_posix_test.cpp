#include "platform/src/interrupt_cleanup.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

// Ctrl+C or SIGTERM during an update left its download, up to 512 MiB, beside the program.
TEST(InterruptCleanup, AStopSignalRemovesTheFileAndStillEndsTheProcess) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    ScratchDir dir;
    const std::string path = dir / "download.tmp";
    std::ofstream(path) << "half a build";
    EXPECT_EXIT(
        {
          InterruptCleanup cleanup(path);
          ::raise(signal_number);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal_number), "");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(InterruptCleanup, OnceDoneSignalsActAsBefore) {
  ScratchDir dir;
  const std::string path = dir / "program";
  std::ofstream(path) << "the installed build";
  EXPECT_EXIT(
      {
        { InterruptCleanup cleanup(path); }
        ::raise(SIGTERM);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(std::filesystem::exists(path));
}

// nohup, or a background job: the signal must not start ending the process (or removing the
// file) because a handler was put in its place.
TEST(InterruptCleanup, AnIgnoredSignalStaysIgnored) {
  ScratchDir dir;
  const std::string path = dir / "download.tmp";
  std::ofstream(path) << "half a build";
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        InterruptCleanup cleanup(path);
        ::raise(SIGHUP);
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kiv::platform
