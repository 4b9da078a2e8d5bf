/*
 * Leaves a path out when one of its components exactly matches a fixed table of names, or starts
 * with a dot and hidden entries are not wanted.
 */
#include "scan/src/skip.hpp"

#include <algorithm>
#include <array>

namespace kiv::scan {

namespace {

constexpr std::array<std::string_view, 10> kSkipNames = {
    ".git",   "dist",   "build",  ".next",       ".venv",
    "target", ".turbo", "vendor", "__pycache__", "node_modules"};

}  // namespace

bool is_skip_name(std::string_view name) {
  return std::ranges::find(kSkipNames, name) != kSkipNames.end();
}

bool is_skipped_path(std::string_view path, bool hidden) {
  // Checks one component per pass, the last one included, so "a/.git" is skipped. An empty path
  // gives one empty component, which matches nothing.
  for (;;) {
    const auto slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (is_skip_name(component)) return true;
    if (!hidden && component.starts_with('.')) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace kiv::scan
