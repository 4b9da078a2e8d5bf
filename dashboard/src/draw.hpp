#pragma once
// draw_dashboard: one frame of the interactive dashboard, drawn into a grid of any size.

#include <cstdint>

#include "dashboard/src/grid.hpp"
#include "dashboard/src/state.hpp"

namespace kiv::dashboard {

/// The smallest console that gets the full screen; smaller ones get a short notice.
inline constexpr unsigned kMinCols = 50;
inline constexpr unsigned kMinRows = 19;

/// Draws the whole of `frame` from `state`: the header with its spinner, this machine, the
/// terminal-count sparkline, the terminal table from the scroll offset, and the help lines;
/// or, below kMinCols x kMinRows, one box asking for a larger console. `monochrome` drops the
/// accent colour. Ages are measured to `now_ms` (Unix ms). Reads the state only.
void draw_dashboard(Grid& frame, const DashboardState& state, bool monochrome, std::int64_t now_ms);

}  // namespace kiv::dashboard
