#pragma once
// Which paths a scan leaves out: build output, dependencies, tool state and hidden entries.

#include <string_view>

namespace kiv::scan {

/// True for a name that is never scanned, directory or file: ".git", "dist", "build", ...
/// (whole name, exact case).
bool is_skip_name(std::string_view name);

/// True when `path` ("/"-separated, relative) must be left out: a component is a skip name,
/// or, unless `hidden`, a component begins with ".".
bool is_skipped_path(std::string_view path, bool hidden);

}  // namespace kiv::scan
