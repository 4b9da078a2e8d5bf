#pragma once
// Test support: the daemon run as a real process by the test driver.

#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/tests/daemon_fixture.hpp"
#include "platform/src/files.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/built_program.hpp"

namespace kiv::daemon::testing {

/// The full path of this build's daemon test driver.
inline std::string daemon_driver_program() {
  return platform::built_program(KIV_DAEMON_DRIVER_IN_TREE);
}

/// One run of the test driver with its standard error in a file: "{name}.stderr" beside the
/// home, or `output` (appended to, as the command line does with logs/daemon.log).
class DriverProcess {
 public:
  DriverProcess(const TempHome& home, const std::string& name, std::vector<std::string> extra = {},
                std::optional<fs::path> output = std::nullopt)
      : log_path_(output.value_or(home.root() / (name + ".stderr"))) {
    auto log = platform::open_append_private(log_path_.string());
    if (!log) throw std::runtime_error(log.error().text());
    platform::SpawnOptions options;
    options.argv = {daemon_driver_program(), "--home", home.home().path, "--kill-grace-ms", "200"};
    options.argv.insert(options.argv.end(), extra.begin(), extra.end());
    options.output = platform::OutputMode::kHandles;
    options.stdout_to = &*log;
    options.stderr_to = &*log;
    auto child = platform::spawn(options);
    if (!child) throw std::runtime_error(child.error().text());
    child_.emplace(std::move(*child));
  }

  /// The JSON log lines written so far (other lines are skipped).
  std::vector<nlohmann::json> lines() const {
    std::ifstream in(log_path_);
    std::vector<nlohmann::json> out;
    for (std::string line; std::getline(in, line);) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_object()) out.push_back(std::move(parsed));
    }
    return out;
  }

  std::string text() const {
    std::ifstream in(log_path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  /// The first log line of `event`, waiting up to 10 s.
  std::optional<nlohmann::json> wait_for(const std::string& event) const {
    std::optional<nlohmann::json> found;
    eventually([&] {
      for (auto& line : lines()) {
        if (line.value("event", "") == event) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  /// The exit status once the process has ended, waiting up to 10 s.
  std::optional<platform::ExitStatus> wait_exit() {
    auto ready = child_->wait_event(nullptr, std::chrono::steady_clock::now() + 10s);
    if (!ready || !ready->exited) return std::nullopt;
    auto status = child_->try_wait();
    if (!status || !*status) return std::nullopt;
    return **status;
  }

  platform::Child& child() { return *child_; }

 private:
  fs::path log_path_;
  std::optional<platform::Child> child_;
};

}  // namespace kiv::daemon::testing
