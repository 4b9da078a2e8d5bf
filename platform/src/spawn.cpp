/*
 * Checks SpawnOptions without any system call, and implements Child's moves and destructor. Move
 * assignment and destruction first call kill_and_reap on the child this object still holds.
 */
#include "platform/src/spawn.hpp"

#include <string_view>
#include <utility>

#include "platform/src/spawn_options.hpp"

// What spawning shares on every system: the option checks, and a child handle's moves and end.

namespace kiv::platform {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

bool valid_spawn_options(const SpawnOptions& o) {
  // An empty argv or an empty program name is refused, and so is a NUL inside any argument.
  if (o.argv.empty() || o.argv[0].empty()) return false;
  for (const auto& arg : o.argv) {
    if (has_nul(arg)) return false;
  }
  // Each environment name must be non-empty and free of '=' and NUL, so a name like "A=B" is
  // refused.
  for (const auto& var : o.env) {
    if (var.name.empty() || var.name.find('=') != std::string::npos || has_nul(var.name) ||
        has_nul(var.value)) {
      return false;
    }
  }
  if (has_nul(o.cwd) || has_nul(o.stdin_path)) return false;
  // Only kHandles needs output targets: both pointers must be non-null and both must test true.
  return o.output != OutputMode::kHandles ||
         (o.stdout_to != nullptr && o.stderr_to != nullptr && *o.stdout_to && *o.stderr_to);
}

// The source is left with pid -1, no status and moved-from handles, so it no longer holds the
// child.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_handle_(std::move(other.exit_handle_)),
      tree_handle_(std::move(other.tree_handle_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // kill_and_reap runs on this object's current child before its fields are overwritten by the
    // source's.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    exit_handle_ = std::move(other.exit_handle_);
    tree_handle_ = std::move(other.tree_handle_);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

}  // namespace kiv::platform
