#pragma once
// The lenient readers that the dispatcher applies to the raw members of hub frames.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::relay {

/// A signed 64-bit integer from a JSON integer or from a decimal text ("+12", "-3"); none for
/// anything else (absent, fractions, overflow, other texts and types).
std::optional<std::int64_t> json_i64(const nlohmann::json* value);

/// The member `key` of `object` when it is a string; "" otherwise (also when `object` is not an
/// object).
std::string json_string_field(const nlohmann::json& object, std::string_view key);

/// The member `key` of `object`, or null when `object` is not an object or lacks it.
const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key);

}  // namespace kiv::relay
