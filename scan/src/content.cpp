/*
 * Implements the content tests: a binary check that looks for a NUL near the start, and a line
 * count built on a line-feed counter that uses SSE2 when available.
 */
#include "scan/src/content.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::scan {

namespace {

std::uint64_t count_line_feeds(const char* bytes, std::size_t size) {
  std::uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes per step; each byte lane counts up to 255 matches before the lanes are
  // summed, so no lane can wrap.
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (size - i >= 16) {
    const std::size_t steps = std::min<std::size_t>((size - i) / 16, 255);
    __m128i lanes = zero;
    for (std::size_t step = 0; step < steps; ++step, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      // A compare marks each matching lane with -1, so subtracting adds one per line feed.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(block, line_feed));
    }
    // _mm_sad_epu8 against zero sums each half's eight lanes into a 16-bit value, read from the
    // low 64 bits and from 16-bit slot 4.
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  // The tail of fewer than sixteen bytes, or all of the content without SSE2, is counted byte by
  // byte.
  return count + static_cast<std::uint64_t>(std::count(bytes + i, bytes + size, '\n'));
}

}  // namespace

bool looks_binary(std::string_view content) {
  const std::size_t probe = std::min(content.size(), kBinaryProbeBytes);
  return probe != 0 && std::memchr(content.data(), '\0', probe) != nullptr;
}

std::uint64_t count_lines(std::string_view content) {
  if (content.empty()) return 0;
  // For example "a\nb" gives one line feed plus one for the unterminated last line, so 2, while
  // "a\n" gives 1.
  return count_line_feeds(content.data(), content.size()) + (content.back() == '\n' ? 0 : 1);
}

}  // namespace kiv::scan
