/*
 * Reads environment variables with GetEnvironmentVariableW, growing a wide buffer until the value
 * fits; get_env converts the result with from_wide.
 */
#include "platform/src/env.hpp"

#include "platform/src/env_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

std::optional<std::wstring> get_env_wide(const std::string& name) {
  const std::wstring wide_name = to_wide(name);
  // The size may change between the two calls when another thread sets the variable.
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                              static_cast<DWORD>(value.size()));
    // Zero means either unset or set but empty; the last error, cleared before the call, tells the
    // two apart.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // A value that fits returns its length without the terminator; otherwise the call returns the
    // size needed with it, e.g. 101 for a 100-character value.
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

std::optional<std::string> get_env(const std::string& name) {
  auto value = get_env_wide(name);
  if (!value) return std::nullopt;
  return from_wide(*value);
}

}  // namespace kiv::platform
