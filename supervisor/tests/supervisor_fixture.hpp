#pragma once
// SupervisorTest: a supervisor with short timings over the test child program, logging into a
// directory of its own, and the secrets it resolves.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/src/process_info.hpp"
#include "platform/tests/eventually.hpp"
#include "platform/tests/scratch_dir.hpp"
#include "supervisor/src/supervisor.hpp"
#include "supervisor/tests/test_child_program.hpp"

namespace kiv::supervisor {

/// Secrets kept in a map that a test can change while processes run. Lookups from a
/// chosen one on can be held until the test lets them go.
class TestSecrets : public SecretSource {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    std::unique_lock lock(mu_);
    const int number = ++lookups_;
    held_.wait(lock, [&] { return number < hold_from_; });
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& name, const std::string& value) {
    std::lock_guard lock(mu_);
    values_[name] = value;
  }
  void erase(const std::string& name) {
    std::lock_guard lock(mu_);
    values_.erase(name);
  }
  /// Holds the `number`-th lookup (counting from 1) and every later one.
  void hold_from(int number) {
    std::lock_guard lock(mu_);
    hold_from_ = number;
  }
  void release() {
    std::lock_guard lock(mu_);
    hold_from_ = std::numeric_limits<int>::max();
    held_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable held_;
  mutable int lookups_ = 0;
  int hold_from_ = std::numeric_limits<int>::max();
  std::map<std::string, std::string> values_;
};

/// A supervisor with short timings, logging into a directory of its own.
class SupervisorTest : public ::testing::Test {
 protected:
  Supervisor& make(SupervisorSettings settings = fast()) {
    sup_ = Supervisor::create(secrets_, (dir_ / "logs").string(), std::move(settings));
    return *sup_;
  }

  static SupervisorSettings fast() {
    SupervisorSettings settings;
    settings.backoff_base = std::chrono::milliseconds(1);
    settings.memory_sample_period = std::chrono::milliseconds(5);
    return settings;
  }

  static proto::ProcessSpec spec(std::string name, std::vector<std::string> steps,
                                 std::optional<proto::ProcessLimits> limits = std::nullopt) {
    proto::ProcessSpec s;
    s.name = std::move(name);
    s.argv = {test_child_program()};
    s.argv.insert(s.argv.end(), steps.begin(), steps.end());
    s.limits = limits;
    return s;
  }

  static proto::ProcessLimits max_restarts(std::uint32_t n) {
    proto::ProcessLimits limits;
    limits.max_restarts = n;
    return limits;
  }

  /// Polls the status of `name` until `done` holds; a failed test when it never does.
  template <class Pred>
  proto::ProcessStatus await_status(const std::string& name, Pred done) {
    std::optional<proto::ProcessStatus> status;
    if (!platform::eventually([&] {
          status = sup_->process_status(name);
          return status && done(*status);
        })) {
      ADD_FAILURE() << "status of " << name << " never matched; state "
                    << (status ? static_cast<int>(status->state) : -1);
    }
    return status.value_or(proto::ProcessStatus{});
  }

  proto::ProcessStatus await_state(const std::string& name, proto::ProcessState state) {
    return await_status(name, [&](const proto::ProcessStatus& s) { return s.state == state; });
  }

  std::string log_of(const std::string& name) const {
    std::ifstream in(dir_ / "logs" / (name + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// Waits until the log of `name` holds a line starting with `prefix`; returns the rest.
  std::string await_log_line(const std::string& name, const std::string& prefix) {
    std::string rest;
    if (!platform::eventually([&] {
          std::istringstream lines(log_of(name));
          for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix)) {
              rest = line.substr(prefix.size());
              return true;
            }
          }
          return false;
        })) {
      ADD_FAILURE() << "no line " << prefix << " in the log of " << name;
    }
    return rest;
  }

  static bool alive(platform::ProcessId pid) { return platform::process_exists(pid); }

  static void await_gone(platform::ProcessId pid) {
    EXPECT_TRUE(platform::eventually([&] { return !alive(pid); }))
        << "process " << pid << " survived";
  }

  static std::size_t count_lines(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) n += l == line ? 1 : 0;
    return n;
  }

  platform::ScratchDir scratch_;  // declared first: it outlives the supervisor logging into it
  const std::filesystem::path dir_{scratch_.path};
  std::shared_ptr<TestSecrets> secrets_ = std::make_shared<TestSecrets>();
  std::shared_ptr<Supervisor> sup_;
};

}  // namespace kiv::supervisor
