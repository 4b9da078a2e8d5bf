#include "base/src/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace kiv::base {
namespace {

constexpr std::string_view kStandardSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t kNotASymbol = 0xFF;

/// Symbol value of each byte in one alphabet, kNotASymbol outside it.
using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_decode_table(std::string_view symbols) {
  DecodeTable table{};
  table.fill(kNotASymbol);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    table[static_cast<std::uint8_t>(symbols[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr DecodeTable kStandardTable = make_decode_table(kStandardSymbols);
constexpr DecodeTable kUrlSafeTable = make_decode_table(kUrlSafeSymbols);

std::string encode(std::string_view bytes, std::string_view symbols, bool pad) {
  const std::size_t full = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  std::size_t length = full * 4;
  if (rest != 0) length += pad ? 4 : rest + 1;
  std::string out(length, '=');
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t o = 0;
  for (std::size_t g = 0; g < full; ++g) {
    const std::uint32_t n = (at(3 * g) << 16) | (at(3 * g + 1) << 8) | at(3 * g + 2);
    out[o++] = symbols[(n >> 18) & 63];
    out[o++] = symbols[(n >> 12) & 63];
    out[o++] = symbols[(n >> 6) & 63];
    out[o++] = symbols[n & 63];
  }
  if (rest != 0) {
    const std::size_t i = full * 3;
    const std::uint32_t n = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
    out[o++] = symbols[(n >> 18) & 63];
    out[o++] = symbols[(n >> 12) & 63];
    if (rest == 2) out[o++] = symbols[(n >> 6) & 63];
  }
  return out;
}

Base64Error invalid_symbol(std::string_view text, std::size_t offset) {
  return {Base64Error::Kind::kInvalidSymbol, static_cast<unsigned char>(text[offset]), offset};
}

}  // namespace

std::string Base64Error::text() const {
  switch (kind) {
    case Kind::kInvalidSymbol: return fmt::format("Invalid symbol {}, offset {}.", symbol, offset);
    case Kind::kInvalidLength: return fmt::format("Invalid input length: {}", offset);
    case Kind::kInvalidLastSymbol:
      return fmt::format("Invalid last symbol {}, offset {}.", symbol, offset);
  }
  return {};
}

std::string encode_base64(std::string_view bytes, Base64Alphabet alphabet) {
  return encode(bytes, alphabet == Base64Alphabet::kStandard ? kStandardSymbols : kUrlSafeSymbols,
                true);
}

std::string encode_base64_url_unpadded(std::string_view bytes) {
  return encode(bytes, kUrlSafeSymbols, false);
}

std::expected<std::string, Base64Error> decode_base64(std::string_view text,
                                                      Base64Alphabet alphabet) {
  const DecodeTable& table = alphabet == Base64Alphabet::kStandard ? kStandardTable : kUrlSafeTable;

  // The symbols end where the padding (if any) begins.
  std::size_t symbols = 0;
  while (symbols < text.size() && text[symbols] != '=') {
    if (table[static_cast<std::uint8_t>(text[symbols])] == kNotASymbol) {
      return std::unexpected(invalid_symbol(text, symbols));
    }
    ++symbols;
  }
  const std::size_t last_group = symbols % 4;
  if (symbols < text.size()) {
    // Padding may close a last group of two or three symbols, with at most as many "=" as
    // the group lacks, and nothing may follow it; any misplaced "=" is reported at the
    // first "=" of the run.
    const std::size_t pads = text.size() - symbols;
    bool well_placed = last_group >= 2 && pads <= 4 - last_group;
    for (std::size_t i = symbols; well_placed && i < text.size(); ++i) {
      well_placed = text[i] == '=';
    }
    if (!well_placed) return std::unexpected(invalid_symbol(text, symbols));
  }
  if (last_group == 1) {
    return std::unexpected(Base64Error{Base64Error::Kind::kInvalidLength, 0, text.size()});
  }

  // Every symbol is known to be valid here: decode whole groups four symbols at a time.
  const std::size_t groups = symbols / 4;
  const std::size_t tail_bytes = last_group == 0 ? 0 : last_group - 1;
  std::string out(groups * 3 + tail_bytes, '\0');
  auto value = [&](std::size_t i) -> std::uint32_t {
    return table[static_cast<std::uint8_t>(text[i])];
  };
  char* o = out.data();
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t i = g * 4;
    const std::uint32_t n =
        (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
    *o++ = static_cast<char>(n >> 16);
    *o++ = static_cast<char>((n >> 8) & 0xFF);
    *o++ = static_cast<char>(n & 0xFF);
  }
  if (last_group != 0) {
    const std::size_t i = groups * 4;
    std::uint32_t n = (value(i) << 18) | (value(i + 1) << 12);
    if (last_group == 3) n |= value(i + 2) << 6;
    *o++ = static_cast<char>(n >> 16);
    if (last_group == 3) *o++ = static_cast<char>((n >> 8) & 0xFF);
    // The bits of the last symbol that no byte takes must be zero.
    const std::uint32_t leftover = last_group == 3 ? (n >> 6) & 0x3 : (n >> 12) & 0xF;
    if (leftover != 0) {
      return std::unexpected(Base64Error{Base64Error::Kind::kInvalidLastSymbol,
                                         static_cast<unsigned char>(text[symbols - 1]),
                                         symbols - 1});
    }
  }
  return out;
}

}  // namespace kiv::base
