#include "ipc/src/home.hpp"

#include <filesystem>

#include "base/src/fnv1a.hpp"
#include "base/src/utf8.hpp"
#include "fmt/format.h"
#include "platform/src/env.hpp"
#include "platform/src/files.hpp"
#include "platform/src/user.hpp"

namespace kiv::ipc {

namespace {

std::string join(const std::string& dir, const char* name) {
  return (std::filesystem::path(dir) / name).string();
}

std::string make_absolute(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Without a current directory the text stays as given: still a usable home.
  return ec ? path : absolute.string();
}

}  // namespace

HomeDir resolve_home() {
  if (auto home = platform::get_env_nonempty("KIV_HOME")) return explicit_home(*home);
  return HomeDir{join(platform::user_profile_dir(), ".kiv"), false};
}

HomeDir explicit_home(const std::string& path) { return HomeDir{make_absolute(path), true}; }

std::string token_path(const HomeDir& home) { return join(home.path, "daemon.token"); }
std::string token_tmp_path(const HomeDir& home) { return join(home.path, "daemon.token.tmp"); }
std::string pid_path(const HomeDir& home) { return join(home.path, "daemon.pid"); }
std::string node_file_path(const HomeDir& home) { return join(home.path, "node.json"); }
std::string logs_dir(const HomeDir& home) { return join(home.path, "logs"); }

std::expected<void, platform::OsError> ensure_home_dirs(const HomeDir& home) {
  if (auto made = platform::create_dirs(home.path); !made) return made;
  return platform::create_dirs(logs_dir(home));
}

std::string endpoint_dir() {
  return fmt::format("{}/kiv-{}", platform::temp_dir(), platform::effective_uid());
}

std::string pipe_name_in(const std::string& dir, const HomeDir& home) {
  if (!home.overridden) return dir + "/kiv-daemon";
  const auto hash = base::fnv1a_64(base::to_utf8_lossy(home.path));
  return fmt::format("{}/kiv-daemon-{:016x}", dir, hash);
}

std::string pipe_name(const HomeDir& home) { return pipe_name_in(endpoint_dir(), home); }

}  // namespace kiv::ipc
