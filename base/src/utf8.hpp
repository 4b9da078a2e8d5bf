#pragma once
// UTF-8 validation and lossy conversion of outside text.

#include <string>
#include <string_view>

namespace kiv::base {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace kiv::base
