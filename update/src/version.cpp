/*
 * Reads version texts into ReleaseVersion and orders two of them, semantic-versioning style.
 * parse_version first trims the text and drops one leading "v". It cuts build metadata at the
 * first "+" and splits off the pre-release at the first "-". It then needs exactly three dotted
 * numbers and checks each pre-release identifier. compare_versions ranks the core numbers, then a
 * release above its pre-releases, then the identifiers through compare_identifiers.
 */
#include "update/src/version.hpp"

#include <charconv>

#include "base/src/white_space.hpp"

namespace kiv::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

/// A non-empty run of ASCII digits that fits 64 bits.
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
  }
  // Leading zeros are read as they stand: "01" gives 1.
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A run above 2^64 - 1, such as 18446744073709551616, sets ec to result_out_of_range and gives
  // nothing.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// Splits `text` at every "." (an empty text gives one empty part).
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = text.find('.');
    // With no dot, substr(0, npos) takes the rest. So "1.2." gives "1", "2" and a last empty part,
    // which callers must reject.
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const auto number_a = read_number(a);
  const auto number_b = read_number(b);
  // Numeric identifiers compare by value, so "10" ranks above "9". A numeric one ranks below an
  // alphanumeric one.
  if (number_a && number_b) return *number_a <=> *number_b;
  if (number_a) return std::strong_ordering::less;
  if (number_b) return std::strong_ordering::greater;
  // Alphanumeric identifiers compare byte by byte, so "Beta" ranks below "alpha" in ASCII.
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<ReleaseVersion> parse_version(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.starts_with('v')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));

  std::optional<std::string_view> pre_text;
  // Only the first "-" splits, so "1.2.3-rc-1" keeps "rc-1" as one identifier. A "-" inside the
  // core, as in "1-2.3.4", leaves the core "1", which fails the count.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
  }

  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  ReleaseVersion version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto number = read_number(core[i]);
    if (!number) return std::nullopt;
    *fields[i] = *number;
  }

  if (pre_text) {
    for (const auto identifier : split_dots(*pre_text)) {
      // "1.2.3-" gives one empty identifier and "1.2.3-a..b" gives an empty middle one; both
      // reject the text.
      if (identifier.empty()) return std::nullopt;
      for (char c : identifier) {
        if (!is_identifier_char(c)) return std::nullopt;
      }
      version.pre.emplace_back(identifier);
    }
  }
  return version;
}

std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above its own pre-releases.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  const std::size_t common = std::min(a.pre.size(), b.pre.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(a.pre[i], b.pre[i]); order != 0) return order;
  }
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" below "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

// Removes every leading "v", whereas parse_version drops only one: "vv1.2.3" gives "1.2.3" here.
std::string_view strip_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

bool has_plain_build_metadata(std::string_view text) {
  const auto plus = text.find('+');
  // A text with no "+" counts as plain, and so does an empty metadata such as "1.2.3+". A second
  // "+" inside the metadata makes it not plain.
  if (plus == std::string_view::npos) return true;
  for (char c : text.substr(plus + 1)) {
    if (!(is_identifier_char(c) || c == '.')) return false;
  }
  return true;
}

}  // namespace kiv::update
