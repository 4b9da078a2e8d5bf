/*
 * Windows answers for the current user and its directories. The user comes from the process token
 * through user_of_token. The profile directory falls back from USERPROFILE and HOME to the profile
 * recorded for the token. The temporary directory is GetTempPathW's answer without its trailing
 * separator.
 */
#include "platform/src/user.hpp"

#include <windows.h>

#include <userenv.h>

#include "platform/src/env.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/security_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

namespace {

/// The account's profile directory as the system records it.
std::optional<std::string> account_profile() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  const OsHandle owned = adopt_handle(token);
  DWORD size = 0;
  ::GetUserProfileDirectoryW(token, nullptr, &size);
  // The first call, given no buffer, only reports the size needed in wide characters, counting the
  // terminating null.
  if (size == 0) return std::nullopt;
  std::wstring dir(size, L'\0');
  if (!::GetUserProfileDirectoryW(token, dir.data(), &size)) return std::nullopt;
  // Cuts the terminating null and anything after it left in the buffer.
  dir.resize(wcsnlen(dir.c_str(), dir.size()));
  if (dir.empty()) return std::nullopt;
  return from_wide(dir);
}

}  // namespace

UserId current_user() {
  HANDLE token = nullptr;
  // Without a token the UserId has empty text.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return UserId{};
  const OsHandle owned = adopt_handle(token);
  return user_of_token(token).value_or(UserId{});
}

std::string user_profile_dir() {
  if (auto dir = get_env_nonempty("USERPROFILE")) return *dir;
  if (auto dir = get_env_nonempty("HOME")) return *dir;
  if (auto dir = account_profile()) return *dir;
  return ".";
}

std::string temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  // TMP, else TEMP, else USERPROFILE, else the Windows directory; always ends with "\".
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // 0 is a failure, and a length above MAX_PATH is the size a larger buffer would need; either
  // gives ".".
  if (length == 0 || length > MAX_PATH) return ".";
  std::wstring_view dir(buffer, length);
  // A root keeps its separator: "C:\" is three characters, so the cut is skipped.
  if (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.remove_suffix(1);
  return from_wide(dir);
}

}  // namespace kiv::platform
