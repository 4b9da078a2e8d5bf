#pragma once
// Runs the built kiv (or any program) as a child with a clean environment and captures it.
// The clean environment is POSIX's `env -i`, and the tests built on it expect POSIX programs
// and paths: they are the *_posix_test.cpp files.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/tests/kiv_program.hpp"
#include "platform/src/files.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::cli {

/// What a finished child left behind.
struct ProcessRun {
  int status = -1;  // exit code, or -1 when a signal ended it
  std::string out;
  std::string err;
};

/// A private directory and a clean environment for running kiv: TMPDIR points into the
/// directory (so the daemon endpoint is private) and HOME too. Runs may overlap.
class KivSandbox {
 public:
  KivSandbox() { (void)platform::create_dirs(dir.path + "/tmp"); }

  /// `kiv words...` with the sandbox's environment plus `env` ("NAME=value" texts).
  ProcessRun kiv(const std::vector<std::string>& words, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{kiv_program()};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, env);
  }

  /// `kiv words...`, failing the test when it still runs after `limit` (it is killed then).
  ProcessRun kiv_within(std::chrono::seconds limit, const std::vector<std::string>& words) {
    std::vector<std::string> argv{kiv_program()};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, {}, limit);
  }

  /// Any program, with the sandbox's environment plus `env`; one still running after `limit`
  /// (when given) is killed, and the test fails.
  ProcessRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 std::optional<std::chrono::seconds> limit = std::nullopt) {
    std::vector<std::string> full = clean_env();
    full.insert(full.end(), env.begin(), env.end());
    full.insert(full.end(), argv.begin(), argv.end());
    const std::string name = std::to_string(++runs_);
    const std::string out_path = dir / ("out" + name);
    const std::string err_path = dir / ("err" + name);
    auto out = platform::open_append_private(out_path);
    auto err = platform::open_append_private(err_path);
    if (!out || !err) {
      ADD_FAILURE() << "cannot open the output files";
      return {};
    }
    auto child = platform::spawn({.argv = full,
                                  .cwd = cwd,
                                  .output = platform::OutputMode::kHandles,
                                  .stdout_to = &*out,
                                  .stderr_to = &*err});
    if (!child) {
      ADD_FAILURE() << child.error().text();
      return {};
    }
    if (limit) {
      auto ready = child->wait_event(nullptr, std::chrono::steady_clock::now() + *limit);
      if (!ready || !ready->exited) {
        child->kill_and_reap();
        std::string command;
        for (const std::string& word : argv) command += word + " ";
        ADD_FAILURE() << command << "still ran after " << limit->count() << " s";
        return {};
      }
    }
    auto status = child->wait();
    if (!status) {
      ADD_FAILURE() << status.error().text();
      return {};
    }
    return {static_cast<int>(status->code), platform::read_file(out_path).value_or(""),
            platform::read_file(err_path).value_or("")};
  }

  /// The words that run the program after them in the sandbox's environment alone.
  std::vector<std::string> clean_env() const {
    return {"/usr/bin/env", "-i", "PATH=" + path, "HOME=" + dir.path,
            "TMPDIR=" + dir.path + "/tmp"};
  }

  /// An explicit home inside the sandbox.
  std::string home() const { return dir / "home"; }

  platform::ScratchDir dir;
  std::string path = "/usr/bin:/bin";
  std::string cwd;  // empty: the test's own

 private:
  std::atomic<int> runs_ = 0;
};

}  // namespace kiv::cli
