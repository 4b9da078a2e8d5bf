/*
 * Reads hub frame members leniently: json_member gives a member's address or null,
 * json_string_field turns that into a string or "", and json_i64 reads a number only when it fits
 * exactly in a signed 64-bit integer.
 */
#include "relay/src/frame_values.hpp"

#include <charconv>

namespace kiv::relay {

std::optional<std::int64_t> json_i64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      // An unsigned value above INT64_MAX, such as 9223372036854775808, would turn negative in the
      // cast, so it gives none.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return value->get<std::int64_t>();
  }
  if (!value->is_string()) return std::nullopt;
  std::string_view text = value->get_ref<const std::string&>();
  // from_chars takes a leading "-" but not "+"; "+-1" must stay refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A trailing character, as in "12x", leaves end short of the text's end, so the whole text is
  // refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string json_string_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = json_member(object, key);
  if (member == nullptr || !member->is_string()) return {};
  return member->get<std::string>();
}

}  // namespace kiv::relay
