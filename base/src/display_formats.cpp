#include "base/src/display_formats.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "base/src/utf8.hpp"

namespace kiv::base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// An inclusive range of code points.
struct Range {
  char32_t first;
  char32_t last;
};

// Sorted, non-overlapping. Besides the controls: U+061C, U+200E-U+200F and U+2066-U+2069
// steer the direction of text, U+202A-U+202E embed and override it (they can make a name
// read backwards), U+2028-U+2029 end lines; surrogates and non-characters are no text.
constexpr Range kUnprintable[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x061C, 0x061C}, {0x200E, 0x200F},
    {0x2028, 0x202E}, {0x2066, 0x2069}, {0xD800, 0xDFFF}, {0xFDD0, 0xFDEF},
    {0xFFF9, 0xFFFB},
};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Calls `keep(bytes of one character)` for each character to show, an unprintable one as
// U+FFFD and a control not at all, until it returns false.
template <class Keep>
void for_each_shown_character(std::string_view text, Keep keep) {
  const std::string valid = base::to_utf8_lossy(text);
  std::string replacement;
  append_utf8(replacement, kReplacement);
  for (std::size_t i = 0; i < valid.size();) {
    const std::string_view character(valid.data() + i, utf8_sequence_length(valid, i));
    i += character.size();
    const char32_t code = decode_utf8(character);
    if (is_control(code)) continue;
    if (!keep(is_unprintable(code) ? std::string_view(replacement) : character)) return;
  }
}

}  // namespace

bool is_unprintable(char32_t c) {
  if (c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE) return true;  // the last two of every plane
  return std::ranges::any_of(kUnprintable,
                             [c](const Range& r) { return c >= r.first && c <= r.last; });
}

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
