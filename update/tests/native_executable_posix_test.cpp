/*
 * Checks is_native_executable on a bare 64-byte ELF header. Both the executable and the
 * position-independent type pass. Changing one identifying byte fails, whether the magic, class,
 * byte order, type or machine, and so does cutting the header to 63 bytes. A header with nothing
 * after it is enough to pass.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/src/native_executable.hpp"

namespace kiv::update {
namespace {

/// The first bytes of a 64-bit x86-64 ELF executable.
std::string elf_head() {
  std::string bytes(64, '\0');
  bytes.replace(0, 6,
                "\x7f"
                "ELF\x02\x01");
  bytes[16] = 2;   // executable
  bytes[18] = 62;  // x86-64
  return bytes;
}

TEST(NativeExecutable, OnlyA64BitElfForThisProcessor) {
  const std::string good = elf_head();
  EXPECT_TRUE(is_native_executable(good));
  std::string position_independent = good;
  position_independent[16] = 3;
  EXPECT_TRUE(is_native_executable(position_independent));
  struct Case {
    const char* why;
    std::size_t at;
    int value;
  };
  const Case cases[] = {{"not ELF", 1, 'X'},
                        {"32-bit", 4, 1},
                        {"big-endian", 5, 2},
                        {"relocatable object", 16, 1},
                        {"another processor", 18, 183}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bad = good;
    bad[c.at] = static_cast<char>(c.value);
    EXPECT_FALSE(is_native_executable(bad));
  }
  // One byte short of the 64-byte header is refused.
  EXPECT_FALSE(is_native_executable(good.substr(0, 63)));
}

}  // namespace
}  // namespace kiv::update
