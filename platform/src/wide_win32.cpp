/*
 * Converts text between UTF-8 and UTF-16 with the Windows conversion calls, each in two passes:
 * one to size the output and one to fill it.
 */
#include "platform/src/wide_win32.hpp"

#include <windows.h>

#include <climits>

namespace kiv::platform {

namespace {

std::optional<std::string> narrow(std::wstring_view text, DWORD flags) {
  if (text.empty()) return std::string();
  // The conversion calls take an int length, so longer text yields none.
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  // A size of zero means the call failed, as it does under WC_ERR_INVALID_CHARS when the text
  // holds an unpaired surrogate.
  if (needed <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::wstring();
  const int length = static_cast<int>(text.size());
  // Without MB_ERR_INVALID_CHARS invalid bytes become U+FFFD instead of failing.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), needed);
  return out;
}

// Any failed conversion here, oversize text for instance, gives an empty string.
std::string from_wide(std::wstring_view text) { return narrow(text, 0).value_or(std::string()); }

std::optional<std::string> from_wide_strict(std::wstring_view text) {
  return narrow(text, WC_ERR_INVALID_CHARS);
}

}  // namespace kiv::platform
