/*
 * Turns poller updates into the drawing loop's state and moves its scroll. An error clears the
 * snapshot, the samples and the scroll. A snapshot appends its terminal count to a window of at
 * most kSampleCount and pulls the scroll back to the last terminal index, the same limit
 * scroll_down uses.
 */
#include "dashboard/src/state.hpp"

#include <algorithm>

namespace kiv::dashboard {
namespace {

std::uint64_t last_index(const DashboardState& state) {
  // With no snapshot or an empty list the limit is 0, so the scroll can never go below the first
  // row.
  if (!state.snapshot || state.snapshot->terms.empty()) return 0;
  return state.snapshot->terms.size() - 1;
}

}  // namespace

void apply_dashboard_update(DashboardState& state, DashboardUpdate update) {
  if (auto* error = std::get_if<base::Error>(&update)) {
    state.snapshot.reset();
    state.samples.clear();
    state.scroll = 0;
    state.error = std::move(*error);
    return;
  }
  auto& snapshot = std::get<DashboardSnapshot>(update);
  state.samples.push_back(snapshot.terms.size());
  while (state.samples.size() > kSampleCount) state.samples.pop_front();
  state.snapshot = std::move(snapshot);
  state.error.reset();
  // Keeps the scroll on a row that still exists when the list shrinks, e.g. 4 becomes 1 when five
  // terminals drop to two.
  state.scroll = std::min(state.scroll, last_index(state));
}

void scroll_up(DashboardState& state) {
  if (state.scroll > 0) --state.scroll;
}

void scroll_down(DashboardState& state) {
  state.scroll = std::min(state.scroll + 1, last_index(state));
}

}  // namespace kiv::dashboard
