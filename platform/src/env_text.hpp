#pragma once
// Environment variables whose value is used only when it is text as it stands.

#include <optional>
#include <string>

namespace kiv::platform {

/// The value of `name` when it is set and valid UTF-8; nothing otherwise (no lossy repair).
std::optional<std::string> get_env_utf8(const std::string& name);

}  // namespace kiv::platform
