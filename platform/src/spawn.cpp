#include "platform/src/spawn.hpp"

#include <utility>

// The parts of a child's handle that are the same on every system.

namespace kiv::platform {

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_handle_(std::move(other.exit_handle_)),
      tree_handle_(std::move(other.tree_handle_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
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
