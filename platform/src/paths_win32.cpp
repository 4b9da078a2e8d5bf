#include "platform/src/paths.hpp"

#include <windows.h>

#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

// Windows paths are UTF-16; the narrow path constructor would use the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(to_wide(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return from_wide(path.native()); }

namespace {

/// The length of the root at the start of a full path: "C:\", or "\\server\share\" (also
/// "\\?\C:\" and other device paths, which have the same shape).
std::size_t root_length(std::wstring_view full) {
  if (full.starts_with(L"\\\\")) {
    const auto server_end = full.find(L'\\', 2);
    if (server_end == std::wstring_view::npos) return full.size();
    const auto share_end = full.find(L'\\', server_end + 1);
    return share_end == std::wstring_view::npos ? full.size() : share_end + 1;
  }
  return full.size() >= 3 && full[1] == L':' && full[2] == L'\\' ? 3 : 0;
}

}  // namespace

// The system's own full-path rules know UNC shares, which std::filesystem here does not.
std::optional<std::string> normal_absolute_path(std::string_view path) {
  const std::wstring wide = to_wide(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  const std::size_t root = root_length(full);
  while (full.size() > root && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return from_wide(full);
}

}  // namespace kiv::platform
