#pragma once
// Random identifiers and constant-time comparison for ids and tokens.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::ipc {

/// The alphabet of terminal and session ids: 32 characters, so each byte's low five bits
/// pick one with equal chance.
inline constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

/// `count` characters drawn from kIdAlphabet with the system's cryptographic random source.
std::string random_id(std::size_t count);

/// Whether `a` and `b` are equal, in time that does not depend on where they differ.
/// Lengths are not secret: different lengths give false at once.
bool constant_time_eq(std::string_view a, std::string_view b);

}  // namespace kiv::ipc
