#include "base/src/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace kiv::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

/// What a lead byte announces: the length of its sequence (0 when the byte cannot start one)
/// and the range allowed for the second byte, which rules out overlong forms, surrogates and
/// code points above U+10FFFF.
struct Lead {
  std::size_t length = 0;
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xBF;
};

Lead lead_of(std::uint8_t b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return {2};
  if (b0 == 0xE0) return {3, 0xA0, 0xBF};
  if (b0 == 0xED) return {3, 0x80, 0x9F};
  if (b0 >= 0xE1 && b0 <= 0xEF) return {3};
  if (b0 == 0xF0) return {4, 0x90, 0xBF};
  if (b0 == 0xF4) return {4, 0x80, 0x8F};
  if (b0 >= 0xF1 && b0 <= 0xF3) return {4};
  return {};
}

// How many bytes from bytes[i] (the lead byte included) fit the sequence the lead announces.
std::size_t fitting_prefix(std::string_view bytes, std::size_t i, const Lead& lead) {
  std::size_t k = 1;
  for (; k < lead.length && i + k < bytes.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(bytes[i + k]);
    const std::uint8_t min = k == 1 ? lead.second_min : 0x80;
    const std::uint8_t max = k == 1 ? lead.second_max : 0xBF;
    if (b < min || b > max) break;
  }
  return k;
}

// Length of the well-formed sequence starting at bytes[i], or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view bytes, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(bytes[i]);
  if (b0 < 0x80) return 1;
  const Lead lead = lead_of(b0);
  if (lead.length == 0) return 0;
  return fitting_prefix(bytes, i, lead) == lead.length ? lead.length : 0;
}

// Length of the longest prefix of an ill-formed sequence that is replaced by one U+FFFD.
std::size_t maximal_subpart(std::string_view bytes, std::size_t i) {
  const Lead lead = lead_of(static_cast<std::uint8_t>(bytes[i]));
  return lead.length == 0 ? 1 : fitting_prefix(bytes, i, lead);
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t i) {
  return sequence_length(bytes, i);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = sequence_length(bytes, i);
    if (len != 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += maximal_subpart(bytes, i);
    }
  }
  return out;
}

bool cut_utf8_with_ellipsis(std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return false;
  std::size_t end = max_bytes;
  // Step back over continuation bytes, so that the sequence they belong to goes whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += "…";
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

char32_t decode_utf8(std::string_view sequence) {
  if (sequence.empty()) return 0;
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t c = lead & (0x7F >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return c;
}

}  // namespace kiv::base
