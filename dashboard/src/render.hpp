#pragma once
// render_diff: the VT bytes that turn the console showing one grid into showing the next.

#include <string>

#include "dashboard/src/grid.hpp"

namespace kiv::dashboard {

/// The bytes that change a console showing `last` into one showing `next`: only the cells
/// that differ, each reached by an absolute cursor move unless the cursor is already there.
/// When the sizes differ (a resize, or the first frame against an empty grid) the console is
/// cleared and every cell is written. Expects the cursor hidden and the tint plain before,
/// and leaves the tint plain after. Pure: writes nothing itself.
std::string render_diff(const Grid& last, const Grid& next);

}  // namespace kiv::dashboard
