#include "account/src/principal.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "base/src/utf8.hpp"

namespace kiv::account {

// Shown whole up to this many characters, else cut to kKept and an ellipsis.
constexpr std::size_t kShownWhole = 10;
constexpr std::size_t kKept = 8;

/// The byte offset after the first `count` code points of `text` (its size when shorter); an
/// ill-formed byte counts as one character.
static std::size_t code_point_offset(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t seen = 0; seen < count && offset < text.size(); ++seen) {
    offset += std::max<std::size_t>(1, base::utf8_sequence_length(text, offset));
  }
  return offset;
}

std::string ellipsize(const nlohmann::json& value) {
  if (!value.is_string()) return "?";
  const auto& text = value.get_ref<const std::string&>();
  if (code_point_offset(text, kShownWhole) == text.size()) return text;
  return text.substr(0, code_point_offset(text, kKept)) + "…";
}

/// The member `key` of an object when it is a non-empty string.
static const nlohmann::json* non_empty_string(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
    return nullptr;
  return &*found;
}

static const nlohmann::json& member_or_null(const nlohmann::json& object, const char* key) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::string describe_principal(const nlohmann::json& principal) {
  std::string who;
  if (const auto* role = non_empty_string(principal, "role")) {
    who = fmt::format("the {}", role->get_ref<const std::string&>());
  } else {
    who = fmt::format("member {}", ellipsize(member_or_null(principal, "id")));
  }
  if (const auto* account = non_empty_string(principal, "account")) {
    return fmt::format("{} of account {}", who, ellipsize(*account));
  }
  return who;
}

}  // namespace kiv::account
