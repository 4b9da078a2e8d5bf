#include "supervisor/src/child_start.hpp"

#include <system_error>

namespace kiv::supervisor {

namespace {

/// Creates the log directory and its missing parents; a directory it creates itself is
/// private to the user, since logs may hold whatever a child prints.
std::expected<void, std::string> ensure_log_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  const bool existed = std::filesystem::is_directory(dir, ec);
  if (!existed) {
    std::filesystem::create_directories(dir, ec);
    if (!ec) std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    if (ec) return std::unexpected(platform::OsError{"create", dir.string(), ec.value()}.text());
  }
  return {};
}

}  // namespace

std::expected<platform::Child, std::string> spawn_child(const SupervisorCore& core,
                                                        const proto::ProcessSpec& spec) {
  std::vector<platform::EnvVar> env;
  env.reserve(spec.secret_names.size());
  for (const auto& name : spec.secret_names) {
    auto value = core.secrets->get(name);
    if (!value) return std::unexpected("secret " + name + " is not available");
    env.push_back({name, std::move(*value)});
  }

  if (auto made = ensure_log_dir(core.log_dir); !made) return std::unexpected("log dir: " + made.error());
  const auto log_path = core.log_dir / (spec.name + ".log");
  auto log = platform::open_append_private(log_path.string());
  if (!log) return std::unexpected("log file: " + log.error().text());

  platform::SpawnOptions options;
  options.argv = spec.argv;
  options.cwd = spec.cwd;
  options.env = std::move(env);
  options.output = platform::OutputMode::kFds;
  options.stdout_fd = log->get();
  options.stderr_fd = log->get();
  auto child = platform::spawn(options);
  if (!child) {
    return std::unexpected("spawn failed: " + child.error().object + ": " + child.error().reason());
  }
  return std::move(*child);
}

}  // namespace kiv::supervisor
