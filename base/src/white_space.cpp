/*
 * Trims Unicode White_Space from both ends of UTF-8 text. It decodes at most three bytes at a
 * position and tests the code point against a fixed list. The end cannot be decoded backward, so
 * trimming there tries lengths one to three ending at the cut and keeps the length whose forward
 * decode spans exactly that many bytes. Any bytes that do not form a space stop the trimming, so
 * ill-formed text is kept.
 */
#include "base/src/white_space.hpp"

#include <cstddef>
#include <cstdint>

namespace kiv::base {
namespace {

// The White_Space characters are all below U+3001, so one, two or three UTF-8 bytes.

/// Length of the White_Space character starting at text[i], or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = at(i);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < text.size()) {
    const char32_t cp = ((b0 & 0x1FU) << 6) | (at(i + 1) & 0x3FU);
    return (at(i + 1) & 0xC0) == 0x80 && is_white_space(cp) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < text.size()) {
    if ((at(i + 1) & 0xC0) != 0x80 || (at(i + 2) & 0xC0) != 0x80) return 0;
    const char32_t cp = ((b0 & 0x0FU) << 12) | ((at(i + 1) & 0x3FU) << 6) | (at(i + 2) & 0x3FU);
    // The test cp >= 0x800 refuses overlong three-byte forms, which the lead-byte range alone lets
    // through. The two-byte branch needs no such check because its lead starts at 0xC2.
    return cp >= 0x800 && is_white_space(cp) ? 3 : 0;
  }
  return 0;
}

/// Length of the White_Space character ending just before text[end], or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (white_space_at(text, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t len = white_space_before(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = white_space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  return trim_white_space_end(text.substr(begin));
}

}  // namespace kiv::base
