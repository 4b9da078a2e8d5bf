/*
 * Tests whether the leading bytes of a file form a 64-bit little-endian ELF executable or
 * position-independent executable for this processor. It compares the magic, class, byte order,
 * type and machine fields at their fixed header offsets; the machine number is fixed at compile
 * time.
 */
#include "update/src/native_executable.hpp"

#include <cstdint>

namespace kiv::update {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = 62;  // EM_X86_64
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = 183;  // EM_AARCH64
#else
#error "name the ELF machine of this processor"
#endif

// Low byte first; the caller must make sure `at + 1` lies inside `bytes`.
std::uint16_t little_endian_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

}  // namespace

bool is_native_executable(std::string_view head) {
  if (head.size() < kExecutableHeadSize) return false;  // shorter than an ELF-64 header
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
