#pragma once
// What the benchmark programs share: their main(), the programs they start (the daemon test
// driver, kiv itself), and a scratch directory that goes away at the end.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/src/env.hpp"
#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/tests/built_program.hpp"

namespace kiv::bench {

/// The daemon test driver: KIV_DAEMON_DRIVER when set, else the one this build made.
inline std::string daemon_driver_path() {
  if (auto set = platform::get_env_nonempty("KIV_DAEMON_DRIVER")) return *set;
  return platform::built_program("daemon/kiv_daemon_driver");
}

/// The kiv program: KIV_BINARY when set, else the one this build made.
inline std::string kiv_binary_path() {
  if (auto set = platform::get_env_nonempty("KIV_BINARY")) return *set;
  return platform::built_program("kiv");
}

/// A new private directory under the temporary directory, removed with everything in it at
/// the end; `path` is empty when it could not be made.
struct ScratchDir {
  explicit ScratchDir(const std::string& prefix)
      : path(platform::make_temp_dir(prefix).value_or(std::string())) {}
  ~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(platform::path_from_utf8(path), ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  /// The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return platform::join_path(path, name); }

  std::string path;
};

/// The whole of a benchmark program's main(): runs the benchmarks its flags select.
inline int run_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kiv::bench
