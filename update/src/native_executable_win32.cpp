#include "update/src/native_executable.hpp"

#include <cstdint>

#include "update/src/little_endian.hpp"

namespace kiv::update {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = 0x8664;  // IMAGE_FILE_MACHINE_AMD64
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = 0xaa64;  // IMAGE_FILE_MACHINE_ARM64
#else
#error "name the PE machine of this processor"
#endif

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeHeaderOffsetAt = 0x3c;  // e_lfanew
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kExecutableImage = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
constexpr std::uint16_t kDll = 0x2000;              // IMAGE_FILE_DLL
constexpr std::uint16_t kPe32Plus = 0x20b;          // the optional header of a 64-bit image

}  // namespace

bool is_native_executable(std::string_view head) {
  if (head.size() < kDosHeaderSize || head.substr(0, 2) != "MZ") return false;
  const std::uint32_t pe = little_endian_u32(head, kPeHeaderOffsetAt);
  const std::size_t coff = std::size_t{pe} + 4;
  // The signature, the COFF header and the optional header's magic must all be in `head`.
  if (pe < kDosHeaderSize || coff + kCoffHeaderSize + 2 > head.size()) return false;
  if (head.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
  if (little_endian_u16(head, coff) != kMachine) return false;
  const std::uint16_t characteristics = little_endian_u16(head, coff + 18);
  if ((characteristics & kExecutableImage) == 0 || (characteristics & kDll) != 0) return false;
  return little_endian_u16(head, coff + kCoffHeaderSize) == kPe32Plus;
}

}  // namespace kiv::update
