/*
 * Appends JSON text for strings and numbers to a caller's buffer. append_string checks the bytes
 * as UTF-8 first, then escapes through a 256-entry table built at compile time that maps each byte
 * to its escape letter. append_double rebuilds its layout from the shortest scientific form that
 * to_chars gives, and append_debug_string uses its own escape set for diagnostics.
 */
#include "json/src/text_out.hpp"

#include <array>
#include <charconv>
#include <cstddef>

#include <fmt/format.h>

#include "base/src/utf8.hpp"

namespace kiv::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

/// What each byte becomes inside a JSON string: 0 unchanged, 'u' as \u00XX, else the letter
/// after the backslash.
constexpr std::array<char, 256> make_escape_table() {
  // Value-initialised, so any byte without an entry below, DEL and every byte from 0x80 included,
  // is copied unchanged.
  std::array<char, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[static_cast<std::size_t>(b)] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}

constexpr std::array<char, 256> kEscape = make_escape_table();

void append_valid_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Unescaped bytes are copied in runs; each escape first flushes the run before it.
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char escape = kEscape[static_cast<unsigned char>(text[i])];
    if (escape == 0) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      const auto b = static_cast<unsigned char>(text[i]);
      out.append("00");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  // ASCII text is always valid UTF-8, so the cheap byte scan spares the full check in the common
  // case.
  if (is_ascii(text) || base::is_valid_utf8(text)) {
    append_valid_string(out, text);
  } else {
    append_valid_string(out, base::to_utf8_lossy(text));
  }
}

void append_double(std::string& out, double value) {
  // Shortest round-trip digits and exponent from to_chars, then laid out like this:
  // plain decimal while the point stays within 16 digits (and 0.0000d for small numbers),
  // scientific beyond, always with a fractional part or an exponent.
  std::array<char, 32> buf{};
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  // The sign is written apart so the parsing below sees an unsigned form; -0.0 keeps its sign this
  // way.
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  // A single digit has no point ("3e+00"), so e_pos is 1 and nothing more is appended; otherwise
  // the digits after "d." follow.
  digits.push_back(sci[0]);
  if (e_pos > 1) digits.append(sci.substr(2, e_pos - 2));  // skip "d."
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  // from_chars accepts a leading minus but not a plus, so "+15" is trimmed to "15".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  // For 123.456 to_chars gives 1.23456e+02: digits 123456, length 6, k = -3 and kk = 3, so the
  // second branch writes 123.456.
  const int k = exponent - (length - 1);  // value = digits * 10^k
  const int kk = length + k;              // position of the decimal point
  // 1e15 has k = 15 and kk = 16 and becomes 1, fifteen zeros and ".0"; 1e16 has kk = 17 and takes
  // the scientific form.
  if (k >= 0 && kk <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    // kk - 1 equals the exponent to_chars gave, now without "+" or leading zeros: 1.5e-07 becomes
    // 1.5e-7.
    out.append(std::to_string(kk - 1));
  }
}

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buf{};
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), result.ptr);
}

void append_integer(std::string& out, std::uint64_t value) {
  std::array<char, 24> buf{};
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), result.ptr);
}

void append_debug_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '\0': out.append("\\0"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      default: {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
          out.append(fmt::format("\\u{{{:x}}}", b));
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

}  // namespace kiv::json
