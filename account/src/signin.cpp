/*
 * Pulls a sign-in code out of pasted text, and reads integers that the gateway may send either as
 * JSON numbers or as digit strings. parse_signin_link trims the paste and, when "signin=" appears,
 * takes what follows up to a blank, '#' or '&'; otherwise the whole paste is the candidate code.
 * Either way the candidate must meet the length, prefix and character rules. member_as_integer
 * accepts signed or unsigned JSON integers within int64 and hands strings to digits_as_integer.
 */
#include "account/src/signin.hpp"

#include <charconv>

#include "base/src/white_space.hpp"

namespace kiv::account {

// A sign-in code is this long at least, prefix included.
constexpr std::size_t kMinCodeLength = 11;

static bool is_code_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::optional<std::string> parse_signin_link(std::string_view pasted) {
  std::string_view text = base::trim_white_space(pasted);
  std::string_view candidate = text;
  constexpr std::string_view kParameter = "signin=";
  if (auto at = text.find(kParameter); at != std::string_view::npos) {
    candidate = text.substr(at + kParameter.size());
    candidate = candidate.substr(0, candidate.find_first_of(" #&"));
  }
  if (candidate.size() < kMinCodeLength || !candidate.starts_with(kSigninCodePrefix))
    return std::nullopt;
  for (char c : candidate) {
    if (!is_code_char(c)) return std::nullopt;
  }
  return std::string(candidate);
}

static std::optional<std::int64_t> digits_as_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // A valid string is an optional sign then one or more decimal digits; a lone sign, blanks, "0x1"
  // or "1e3" are refused here, and from_chars reports any value outside int64 as an error.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  // from_chars reads a leading "-" but not a "+".
  std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> member_as_integer(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_integer()) {
    if (found->is_number_unsigned()) {
      auto value = found->get<std::uint64_t>();
      // An unsigned value above INT64_MAX, e.g. 9223372036854775808, is refused rather than
      // wrapped to a negative number.
      if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(value);
    }
    return found->get<std::int64_t>();
  }
  if (found->is_string()) return digits_as_integer(found->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace kiv::account
