#pragma once
// FNV-1a, the 64-bit hash that names a daemon endpoint after its home path.

#include <cstdint>
#include <string_view>

namespace kiv::base {

/// The 64-bit FNV-1a hash of `bytes`.
constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace kiv::base
