#pragma once
// EnvOverride: environment variables changed for one test and put back afterwards.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/src/env.hpp"
#include "platform/tests/os_helpers.hpp"

namespace kiv::platform {

/// Sets or unsets variables; the destructor restores the values they had before.
class EnvOverride {
 public:
  EnvOverride() = default;
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;
  ~EnvOverride() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }

  /// Sets `name` to `value`, or unsets it when `value` is nothing.
  void set(const std::string& name, const std::optional<std::string>& value) {
    saved_.emplace_back(name, get_env(name));
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    set_env_for_test(name, value);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kiv::platform
