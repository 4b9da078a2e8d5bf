#pragma once
// "Did you mean": the nearest known name by edit distance.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace kiv::cli {

/// Levenshtein distance over Unicode characters, unit costs.
std::size_t edit_distance(std::string_view from, std::string_view to);

/// The candidate nearest to `unknown` when its distance d is below 3 and below the unknown
/// name's length; ties go to the candidate first in byte order.
std::optional<std::string_view> suggest_command(std::string_view unknown,
                                                std::span<const std::string_view> candidates);

}  // namespace kiv::cli
