#pragma once
// Writer helpers shared by every compact JSON writer: escaped strings and number layouts.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::json {

/// Appends `text` as a JSON string: quotes, backslashes and bytes below 0x20 escaped, everything
/// else unchanged. Ill-formed UTF-8 is written with U+FFFD in its place.
void append_string(std::string& out, std::string_view text);

/// Appends the shortest decimal text that reads back as `value`, a whole number keeping ".0"
/// (3.0, -0.0, 1e300, 1.5e-7, 0.0001). `value` must be finite.
void append_double(std::string& out, double value);

/// Appends the decimal digits of `value` (with "-" when negative).
void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);

/// Appends `text` in double quotes the way diagnostics show texts: `\0 \t \n \r \" \\` and other
/// control characters and DEL as `\u{1b}`.
void append_debug_string(std::string& out, std::string_view text);

}  // namespace kiv::json
