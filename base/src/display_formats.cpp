#include "base/src/display_formats.hpp"

#include <fmt/core.h>

#include "base/src/utf8.hpp"

namespace kiv::base {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Calls `keep(bytes of one character)` for each non-control character until it returns false.
template <class Keep>
void for_each_shown_character(std::string_view text, Keep keep) {
  const std::string valid = base::to_utf8_lossy(text);
  std::string_view rest = valid;
  while (!rest.empty()) {
    std::size_t len = 1;
    while (len < rest.size() && is_continuation(static_cast<unsigned char>(rest[len]))) ++len;
    const std::string_view character = rest.substr(0, len);
    rest.remove_prefix(len);
    char32_t code = static_cast<unsigned char>(character[0]);
    if (character.size() == 2) {  // the C1 controls are the only two-byte ones we drop
      code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(character[1]) & 0x3F);
    }
    if (is_control(code)) continue;
    if (!keep(character)) return;
  }
}

}  // namespace

std::string format_age(std::int64_t then_ms, std::int64_t now_ms) {
  std::int64_t d = now_ms - then_ms;
  if (then_ms > now_ms) d = 0;
  const std::int64_t s = d / 1000;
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
  while (x >= 1024.0 && unit < 2) {
    x /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", x, units[unit]);
}

std::string display_text(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  for_each_shown_character(text, [&](std::string_view character) {
    out += character;
    return ++kept < 256;
  });
  return out;
}

std::string strip_controls(std::string_view text) {
  std::string out;
  for_each_shown_character(text, [&](std::string_view character) {
    out += character;
    return true;
  });
  return out;
}

}  // namespace kiv::base
