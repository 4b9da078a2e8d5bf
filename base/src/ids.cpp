#include "base/src/ids.hpp"

#include <cstdint>
#include <vector>

namespace kiv::base {

std::string random_id(std::size_t count, const RandomFill& fill) {
  std::vector<std::byte> bytes(count);
  fill(bytes);
  std::string id;
  id.reserve(count);
  for (std::byte b : bytes) id.push_back(kIdAlphabet[static_cast<std::uint8_t>(b) % 32]);
  return id;
}

bool constant_time_eq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  // volatile keeps the compiler from turning the loop into an early-exit compare.
  volatile unsigned char result = diff;
  return result == 0;
}

}  // namespace kiv::base
