#pragma once
// Base64 (RFC 4648) in the standard and the URL-safe alphabets.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kiv::base {

/// Which 64 symbols a base64 text uses: "+/" or the URL-safe "-_" for the last two.
enum class Base64Alphabet { kStandard, kUrlSafe };

/// Why a base64 text was refused; `text()` is the refusal as peers see it.
struct Base64Error {
  /// What was wrong: a symbol outside the alphabet (or a misplaced "="), a last group of a
  /// single symbol, or a last symbol whose left-over bits are not zero.
  enum class Kind { kInvalidSymbol, kInvalidLength, kInvalidLastSymbol };
  Kind kind;
  unsigned char symbol = 0;  // the offending byte (symbol kinds only)
  std::size_t offset = 0;    // its position from 0, or the text's length for kInvalidLength
  std::string text() const;
  bool operator==(const Base64Error&) const = default;
};

/// `bytes` in base64 with "=" padding to a multiple of four symbols.
std::string encode_base64(std::string_view bytes,
                          Base64Alphabet alphabet = Base64Alphabet::kStandard);

/// Appends `bytes` in standard base64 with padding to `out` (the writers of JSON forms build
/// their text in place with it).
void append_base64(std::string& out, std::string_view bytes);

/// `bytes` in URL-safe base64 without padding.
std::string encode_base64_url_unpadded(std::string_view bytes);

/// Decodes `text` strictly: "=" padding optional (but never misplaced), the last symbol's
/// left-over bits zero, no white space.
std::expected<std::string, Base64Error> decode_base64(std::string_view text,
                                                      Base64Alphabet alphabet);

}  // namespace kiv::base
