#pragma once
// UTF-8 validation and lossy conversion of outside text.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::base {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Length of the well-formed UTF-8 sequence that starts at `bytes[i]`, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i);

/// The code point of one well-formed sequence, as utf8_sequence_length measures it.
char32_t decode_utf8(std::string_view sequence);

/// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

/// Cuts `text` to at most `max_bytes` and appends "…" when it was longer; the cut never
/// splits a UTF-8 sequence. True when it cut.
bool cut_utf8_with_ellipsis(std::string& text, std::size_t max_bytes);

/// Appends the UTF-8 encoding of the Unicode scalar value `code_point` to `out`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace kiv::base
