/*
 * Builds and launches one child: each secret named in the spec is looked up afresh and placed only
 * in the child's environment, then the log directory is created and "{name}.log" is opened for
 * appending, and stdout and stderr both go to that one handle. The first step that fails returns
 * its prefixed text and nothing after it runs.
 */
#include "supervisor/src/child_start.hpp"

#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"

namespace kiv::supervisor {

std::expected<platform::Child, std::string> spawn_child(const SupervisorCore& core,
                                                        const proto::ProcessSpec& spec) {
  std::vector<platform::EnvVar> env;
  env.reserve(spec.secret_names.size());
  for (const auto& name : spec.secret_names) {
    auto value = core.secrets->get(name);
    // A single missing secret ends the start before any directory, file or process is touched.
    if (!value) return std::unexpected("secret " + name + " is not available");
    env.push_back({name, std::move(*value)});
  }

  // New directories are private: logs hold whatever a child prints.
  if (auto made = platform::create_dirs(core.log_dir); !made) {
    return std::unexpected("log dir: " + made.error().text());
  }
  auto log = platform::open_append_private(platform::join_path(core.log_dir, spec.name + ".log"));
  if (!log) return std::unexpected("log file: " + log.error().text());

  platform::SpawnOptions options;
  options.argv = spec.argv;
  options.cwd = spec.cwd;
  options.env = std::move(env);
  options.output = platform::OutputMode::kHandles;
  options.stdout_to = &*log;
  options.stderr_to = &*log;
  auto child = platform::spawn(options);
  if (!child) {
    return std::unexpected("spawn failed: " + child.error().object + ": " + child.error().reason());
  }
  // Called only after a successful spawn, while the child is still held here and before it moves
  // to the caller.
  if (core.settings.child_started) core.settings.child_started(spec.name, child->pid());
  return std::move(*child);
}

}  // namespace kiv::supervisor
