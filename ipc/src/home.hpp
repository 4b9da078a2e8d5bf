#pragma once
// The home directory: where the daemon and its clients meet, and the daemon's endpoint.

#include <expected>
#include <string>
#include <string_view>

#include "platform/src/os_error.hpp"

namespace kiv::ipc {

/// The resolved home directory.
struct HomeDir {
  std::string path;
  /// Given explicitly (command line or KIV_HOME); selects the hashed endpoint name.
  bool overridden = false;
  bool operator==(const HomeDir&) const = default;
};

/// The home from the environment: a non-empty KIV_HOME (as explicit_home), else
/// ".kiv" under the user profile directory (platform::user_profile_dir). Never fails and
/// touches no file.
HomeDir resolve_home();

/// A home given on the command line: made absolute and lexically normal (no "." or ".."
/// steps, no trailing separator), so that every spelling of one directory, from any current
/// directory, hashes the same text; always overridden.
HomeDir explicit_home(const std::string& path);

/// The name of the file that records this machine's sign-in.
inline constexpr std::string_view kSessionFileName = "session.json";

std::string token_path(const HomeDir& home);         // daemon.token
std::string token_tmp_path(const HomeDir& home);     // daemon.token.tmp
std::string pid_path(const HomeDir& home);           // daemon.pid
std::string node_file_path(const HomeDir& home);     // node.json
std::string session_file_path(const HomeDir& home);  // session.json
std::string logs_dir(const HomeDir& home);           // logs
std::string journal_path(const HomeDir& home);       // journal.jsonl
std::string daemon_log_path(const HomeDir& home);    // logs/daemon.log
std::string child_record_path(const HomeDir& home);  // supervised.json

/// Creates the home directory with its missing parents, then its `logs` directory (new ones
/// private); gives the first failure.
std::expected<void, platform::OsError> ensure_home_dirs(const HomeDir& home);

/// The name of the daemon's endpoint: "kiv-daemon" for the default home, else "kiv-daemon-"
/// and the 16 hex digits of the FNV-1a hash of the home path's text.
std::string daemon_endpoint_name(const HomeDir& home);

/// Where the daemon of `home` listens: platform::endpoint_path of daemon_endpoint_name.
std::string daemon_endpoint(const HomeDir& home);

}  // namespace kiv::ipc
