#include "update/src/native_executable.hpp"

#include <cstdint>

#include "update/src/little_endian.hpp"

namespace kiv::update {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = 183;  // EM_AARCH64
#else
#error "name the ELF machine of this processor"
#endif

constexpr std::size_t kElfHeaderSize = 64;

}  // namespace

bool is_native_executable(std::string_view head) {
  if (head.size() < kElfHeaderSize) return false;
  if (head.substr(0, 4) !=
      "\x7f"
      "ELF")
    return false;
  if (head[4] != 2 || head[5] != 1) return false;  // 64-bit, little-endian
  const std::uint16_t type = little_endian_u16(head, 16);
  if (type != 2 && type != 3) return false;  // an executable, or a position-independent one
  return little_endian_u16(head, 18) == kMachine;
}

}  // namespace kiv::update
