/*
 * POSIX answers to who the process acts as and where its per-user directories are. A user is named
 * by its effective uid in decimal. The profile directory falls back from environment variables to
 * the password database. The temporary directory comes from TMPDIR.
 */
#include "platform/src/user.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "base/src/utf8.hpp"
#include "platform/src/env.hpp"
#include "platform/src/user_posix.hpp"

namespace kiv::platform {

UserId current_user() { return user_of_uid(::geteuid()); }

UserId user_of_uid(std::uint32_t uid) { return UserId{std::to_string(uid)}; }

namespace {

std::optional<std::string> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit; a 16384-byte buffer is used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the uid has no entry, so both are checked; an empty
  // home counts as none.
  if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return base::to_utf8_lossy(found->pw_dir);
}

}  // namespace

std::string user_profile_dir() {
  if (auto dir = get_env_nonempty("USERPROFILE")) return *dir;
  if (auto dir = get_env_nonempty("HOME")) return *dir;
  if (auto dir = account_home()) return *dir;
  return ".";
}

std::string temp_dir() { return get_env_nonempty("TMPDIR").value_or("/tmp"); }

}  // namespace kiv::platform
