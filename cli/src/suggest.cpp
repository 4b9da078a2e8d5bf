/*
 * Suggests a known command for a mistyped one: both names are decoded into code points, compared
 * with a one-row Levenshtein table, and the closest candidate within the limits wins.
 */
#include "cli/src/suggest.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "base/src/utf8.hpp"

namespace kiv::cli {
namespace {

// The characters of `text` as code points (ill-formed bytes count as U+FFFD).
std::u32string code_points(std::string_view text) {
  const std::string valid = base::to_utf8_lossy(text);
  std::u32string out;
  for (std::size_t i = 0; i < valid.size();) {
    const unsigned char lead = static_cast<unsigned char>(valid[i]);
    // After the lossy conversion the bytes are well-formed, so the lead byte alone gives the
    // sequence length and its low bits the start of the code point.
    const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
      c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    out += c;
    i += len;
  }
  return out;
}

}  // namespace

std::size_t edit_distance(std::string_view from, std::string_view to) {
  const std::u32string a = code_points(from);
  const std::u32string b = code_points(to);
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's value at j-1 before it is overwritten, the cell a
    // substitution builds on.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t old = row[j];
      row[j] = std::min({row[j - 1] + 1, old + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = old;
    }
  }
  return row[b.size()];
}

std::optional<std::string_view> suggest_command(std::string_view unknown,
                                                std::span<const std::string_view> candidates) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (std::string_view candidate : candidates) {
    const std::size_t d = edit_distance(unknown, candidate);
    // The limits drop far-off names: a two-letter name needs distance below 2, so "ls" may suggest
    // "ps" but not a longer word.
    if (d >= 3 || d >= unknown.size()) continue;
    if (!best || d < best_distance || (d == best_distance && candidate < *best)) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace kiv::cli
