#pragma once
// The daemon's module text.

#include <string_view>

namespace kiv::daemon {

/// The module text the daemon logs, journals and answers its own errors under.
inline constexpr std::string_view kDaemonModule = "harness/demon";

}  // namespace kiv::daemon
