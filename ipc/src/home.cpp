#include "ipc/src/home.hpp"

#include "base/src/fnv1a.hpp"
#include "base/src/utf8.hpp"
#include "fmt/format.h"
#include "platform/src/endpoint.hpp"
#include "platform/src/env.hpp"
#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/user.hpp"

namespace kiv::ipc {

namespace {

// The endpoint is a hash of the home's text, so one directory must have one text however it
// was written: absolute, no "." or ".." steps, no doubled or trailing separator. Without a
// current directory the text stays as given: still a usable home.
std::string normal_form(const std::string& path) {
  return platform::normal_absolute_path(path).value_or(path);
}

}  // namespace

HomeDir resolve_home() {
  if (auto home = platform::get_env_nonempty("KIV_HOME")) return explicit_home(*home);
  return HomeDir{platform::join_path(platform::user_profile_dir(), ".kiv"), false};
}

HomeDir explicit_home(const std::string& path) { return HomeDir{normal_form(path), true}; }

std::string token_path(const HomeDir& home) {
  return platform::join_path(home.path, "daemon.token");
}
std::string token_tmp_path(const HomeDir& home) { return platform::tmp_sibling(token_path(home)); }
std::string pid_path(const HomeDir& home) { return platform::join_path(home.path, "daemon.pid"); }
std::string node_file_path(const HomeDir& home) {
  return platform::join_path(home.path, "node.json");
}
std::string session_file_path(const HomeDir& home) {
  return platform::join_path(home.path, std::string(kSessionFileName));
}
std::string logs_dir(const HomeDir& home) { return platform::join_path(home.path, "logs"); }
std::string journal_path(const HomeDir& home) {
  return platform::join_path(home.path, "journal.jsonl");
}
std::string child_record_path(const HomeDir& home) {
  return platform::join_path(home.path, "supervised.json");
}
std::string daemon_log_path(const HomeDir& home) {
  return platform::join_path(logs_dir(home), "daemon.log");
}

std::expected<void, platform::OsError> ensure_home_dirs(const HomeDir& home) {
  if (auto made = platform::create_dirs(home.path); !made) return made;
  return platform::create_dirs(logs_dir(home));
}

std::string daemon_endpoint_name(const HomeDir& home) {
  if (!home.overridden) return "kiv-daemon";
  const auto hash = base::fnv1a_64(base::to_utf8_lossy(home.path));
  return fmt::format("kiv-daemon-{:016x}", hash);
}

std::string daemon_endpoint(const HomeDir& home) {
  return platform::endpoint_path(daemon_endpoint_name(home));
}

}  // namespace kiv::ipc
