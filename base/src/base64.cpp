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

/// Appends the base64 text of `bytes` to `out`, growing it once by the exact length.
void append(std::string& out, std::string_view bytes, std::string_view symbols, bool pad) {
  const std::size_t full = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  std::size_t length = full * 4;
  if (rest != 0) length += pad ? 4 : rest + 1;
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const char* sym = symbols.data();
  const std::size_t before = out.size();
  // The size the callback is given may exceed the one asked for (libstdc++ 12 passes the
  // grown capacity), so the text is placed by `before` and the size returned says where it ends.
  out.resize_and_overwrite(before + length, [&](char* buf, std::size_t) {
    char* o = buf + before;
    for (std::size_t g = 0; g < full; ++g, in += 3) {
      const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
      o[0] = sym[(n >> 18) & 63];
      o[1] = sym[(n >> 12) & 63];
      o[2] = sym[(n >> 6) & 63];
      o[3] = sym[n & 63];
      o += 4;
    }
    if (rest != 0) {
      const std::uint32_t n = (std::uint32_t{in[0]} << 16) | (rest == 2 ? in[1] << 8 : 0);
      *o++ = sym[(n >> 18) & 63];
      *o++ = sym[(n >> 12) & 63];
      if (rest == 2) *o++ = sym[(n >> 6) & 63];
      if (pad) *o++ = '=';
      if (pad && rest == 1) *o++ = '=';
    }
    return before + length;
  });
}

std::string encode(std::string_view bytes, std::string_view symbols, bool pad) {
  std::string out;
  append(out, bytes, symbols, pad);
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

void append_base64(std::string& out, std::string_view bytes) {
  append(out, bytes, kStandardSymbols, true);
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
