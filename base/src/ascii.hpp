#pragma once
// ASCII case folding, for protocol words (header names, host names, hex digits) that ignore case.

#include <cstddef>
#include <string_view>

namespace kiv::base {

/// `c` in lower case when it is an ASCII capital; any other byte unchanged.
constexpr char to_lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// True when `a` and `b` differ at most in the case of ASCII letters.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace kiv::base
