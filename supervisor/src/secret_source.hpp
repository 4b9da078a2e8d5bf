#pragma once
// SecretSource: how the supervisor turns secret names into values for a child's environment.

#include <optional>
#include <string>
#include <string_view>

namespace kiv::supervisor {

/// Resolves a secret name to its value; asked afresh at every start of a child. The
/// daemon supplies the implementation.
class SecretSource {
 public:
  virtual ~SecretSource() = default;
  /// The value of `name`, or none when this source does not have it.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

/// The process environment variable of exactly that name; none when it is unset or its
/// value is not valid UTF-8.
std::optional<std::string> env_secret(std::string_view name);

}  // namespace kiv::supervisor
