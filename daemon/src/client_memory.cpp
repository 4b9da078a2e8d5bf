/*
 * Words the refusal given when the clients' budget is spent, with the bytes held and the budget in
 * base::format_size's form.
 */
#include "daemon/src/client_memory.hpp"

#include <fmt/format.h>

#include "base/src/display_formats.hpp"

namespace kiv::daemon {

std::string memory_spent_message(const base::ByteBudget& memory) {
  return fmt::format("the daemon holds {} for clients that have not read it, of the {} it may hold",
                     base::format_size(memory.held()), base::format_size(memory.budget()));
}

}  // namespace kiv::daemon
