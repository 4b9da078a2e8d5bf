#include "supervisor/src/child_start.hpp"

#include "platform/src/files.hpp"

namespace kiv::supervisor {

std::expected<platform::Child, std::string> spawn_child(const SupervisorCore& core,
                                                        const proto::ProcessSpec& spec) {
  std::vector<platform::EnvVar> env;
  env.reserve(spec.secret_names.size());
  for (const auto& name : spec.secret_names) {
    auto value = core.secrets->get(name);
    if (!value) return std::unexpected("secret " + name + " is not available");
    env.push_back({name, std::move(*value)});
  }

  // New directories are private: logs hold whatever a child prints.
  if (auto made = platform::create_dirs(core.log_dir.string()); !made) {
    return std::unexpected("log dir: " + made.error().text());
  }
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
