/*
 * Takes bytes from the shared client budget without a lock, and words the answer given once that
 * budget is spent.
 */
#include "demon/src/client_memory.hpp"

#include <fmt/format.h>

#include "base/src/display_formats.hpp"

namespace kiv::demon {

bool ClientMemory::try_take(std::size_t bytes) {
  std::size_t held = held_.load();
  do {
    if (held + bytes > budget_.load()) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

std::string memory_spent_message(const ClientMemory& memory) {
  return fmt::format("the daemon holds {} for clients that have not read it, of the {} it may hold",
                     base::format_size(memory.held()), base::format_size(memory.budget()));
}

}  // namespace kiv::demon
