#pragma once
// The scan tests' trees: a directory filled by the test, scanned with git's listing when git is
// installed and always with the walk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/src/capture.hpp"
#include "platform/src/env.hpp"
#include "platform/src/path_lookup.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::scan {

inline const std::optional<std::string> kGit =
    platform::find_on_path("git", platform::get_env("PATH").value_or(""));

/// The ways a test lists a tree: git's listing when git is installed, and always the walk.
inline std::vector<bool> git_modes() {
  return kGit ? std::vector{true, false} : std::vector{false};
}

/// A directory to scan, filled by the test, with `git` at hand when it is installed.
struct Tree {
  Tree() {
    std::filesystem::create_directories(dir / "root");
    std::filesystem::create_directories(dir / "outside");
    root = std::filesystem::canonical(dir / "root").string();
    std::ofstream(dir / "outside/secret.txt") << "secret\nlines\n";
  }
  void put(const std::string& path, const std::string& content) const {
    const std::filesystem::path full = std::filesystem::path(root) / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
  }
  void run(const std::vector<std::string>& argv) const {
    auto ran = platform::run_captured(argv);
    ASSERT_TRUE(ran && ran->status.code == 0) << argv.front();
  }
  /// Runs git in the tree; without git there is no repository to prepare, and nothing runs.
  void git(std::vector<std::string> args) const {
    if (!kGit) return;
    args.insert(args.begin(), {*kGit, "-C", root});
    run(args);
  }
  std::string outside() const { return std::filesystem::canonical(dir / "outside").string(); }

  platform::ScratchDir dir;
  std::string root;
};

/// Without git only the walk is checked; the test says so rather than passing quietly.
class ScanTreeTest : public testing::Test {
 protected:
  void TearDown() override {
    if (!kGit && !HasFailure()) GTEST_SKIP() << "git is not installed: only the walk was checked";
  }
};

/// A test of git's own part of the scan, which needs git itself.
class ScanGitTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!kGit) GTEST_SKIP() << "git is not installed";
  }
};

}  // namespace kiv::scan
