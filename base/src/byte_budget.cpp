/*
 * Implements ByteBudget's take that refuses bytes that do not fit.
 */
#include "base/src/byte_budget.hpp"

namespace kiv::base {

bool ByteBudget::try_take(std::size_t bytes) {
  std::size_t held = held_.load();
  // A failed exchange reloads held, so the fit is rechecked against the current count.
  do {
    if (held + bytes > budget_) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

}  // namespace kiv::base
