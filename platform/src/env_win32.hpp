#pragma once
// The Windows environment in its own UTF-16 form.

#include <windows.h>

#include <optional>
#include <string>

namespace kiv::platform {

/// The value of the environment variable `name` as the system holds it; none when unset.
std::optional<std::wstring> get_env_wide(const std::string& name);

}  // namespace kiv::platform
