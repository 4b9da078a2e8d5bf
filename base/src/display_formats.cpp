/*
 * Formats ages and sizes for display cells.
 */
#include "base/src/display_formats.hpp"

#include <fmt/core.h>

namespace kiv::base {

std::string format_age(std::int64_t then_ms, std::int64_t now_ms) {
  std::int64_t d = now_ms - then_ms;
  if (then_ms > now_ms) d = 0;
  const std::int64_t s = d / 1000;
  // Each unit truncates: 59999 ms is "59s", 3599999 ms is "59m", and 90061000 ms is "1d".
  if (d <= 59'999) return fmt::format("{}s", s);
  if (d <= 3'599'999) return fmt::format("{}m", s / 60);
  if (d <= 86'399'999) return fmt::format("{}h", s / 3600);
  return fmt::format("{}d", d / 86'400'000);
}

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  double x = static_cast<double>(bytes) / 1024.0;
  const char* units[] = {"KB", "MB", "GB"};
  std::size_t unit = 0;
  // Division stops at GB, so 5 TiB shows as "5120.0 GB".
  while (x >= 1024.0 && unit < 2) {
    x /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", x, units[unit]);
}

}  // namespace kiv::base
