#pragma once
// Random identifiers and constant-time comparison for ids and tokens.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::base {

/// The alphabet of terminal and session ids: 32 characters, so each byte's low five bits
/// pick one with equal chance.
inline constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

/// Fills its span with random bytes; ids take the system's cryptographic source
/// (platform::fill_random), which base/ cannot reach itself.
using RandomFill = std::function<void(std::span<std::byte>)>;

/// `count` characters of kIdAlphabet, one for each byte `fill` draws.
std::string random_id(std::size_t count, const RandomFill& fill);

/// Whether `a` and `b` are equal, in time that does not depend on where they differ.
/// Lengths are not secret: different lengths give false at once.
bool constant_time_eq(std::string_view a, std::string_view b);

}  // namespace kiv::base
