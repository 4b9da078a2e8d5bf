#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "update/src/native_executable.hpp"

namespace kiv::update {
namespace {

constexpr std::size_t kPe = 0x80;  // where the headers start, as the linker puts them

void put_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

/// The headers of a 64-bit x86-64 Windows program: DOS header, "PE\0\0", COFF header, and the
/// optional header's magic.
std::string pe_head() {
  std::string bytes(kExecutableHeadSize, '\0');
  bytes.replace(0, 2, "MZ");
  put_u16(bytes, 0x3c, kPe);
  bytes.replace(kPe, 4, std::string("PE\0\0", 4));
  put_u16(bytes, kPe + 4, 0x8664);       // AMD64
  put_u16(bytes, kPe + 4 + 18, 0x0022);  // an executable image, large-address aware
  put_u16(bytes, kPe + 24, 0x20b);       // PE32+
  return bytes;
}

TEST(NativeExecutable, OnlyA64BitWindowsProgramForThisProcessor) {
  const std::string good = pe_head();
  EXPECT_TRUE(is_native_executable(good));
  struct Case {
    const char* why;
    std::size_t at;
    std::uint16_t value;
  };
  const Case cases[] = {
      {"not MZ", 0, 0x5a4e},
      {"headers beyond the bytes given", 0x3c, 0x7fff},
      {"headers inside the DOS header", 0x3c, 0x10},
      {"no PE signature", kPe, 0x4551},  // "QE"
      {"another processor", kPe + 4, 0x014c},
      {"a DLL", kPe + 4 + 18, 0x2022},
      {"not an executable image", kPe + 4 + 18, 0x0020},
      {"32-bit optional header", kPe + 24, 0x10b},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bad = good;
    put_u16(bad, c.at, c.value);
    EXPECT_FALSE(is_native_executable(bad));
  }
  EXPECT_FALSE(is_native_executable(good.substr(0, kPe + 25)));  // cut inside the magic
  EXPECT_TRUE(is_native_executable(good.substr(0, kPe + 26)));
}

}  // namespace
}  // namespace kiv::update
