#pragma once
// The process environment, read one variable at a time.

#include <optional>
#include <string>

namespace kiv::platform {

/// The value of the environment variable `name` (lossily UTF-8), or nothing when unset.
std::optional<std::string> get_env(const std::string& name);

/// Like get_env, but a variable set to the empty string counts as unset.
std::optional<std::string> get_env_nonempty(const std::string& name);

}  // namespace kiv::platform
