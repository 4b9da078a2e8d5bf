/*
 * Tests is_elf_program on images from elf_image. A whole x86-64 executable passes, including a
 * position-independent one. Another machine, empty input, a script, any truncation, and header
 * fields pointing past the file or wrapping 64 bits are refused. The last three cases pin down
 * what is not refused: a non-loadable segment's offset, a loadable segment ending exactly at the
 * file's end, and a section count of zero.
 */
#include "update/src/elf_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "update/tests/program_images.hpp"

namespace kiv::update {
namespace {

using namespace elf_layout;

constexpr std::size_t kElfSize = 4096;
// 4096 - 3 * 64 = 3904, where elf_image puts the section header table.
constexpr std::size_t kSectionsAt = kElfSize - kSectionCount * elf_layout::kSectionEntry;

bool is_elf(const std::string& bytes) { return is_elf_program(StringBytes(bytes), kElfX86_64); }

TEST(ElfProgram, AWholeExecutableForThisProcessorIs) {
  const std::string good = elf_image(kElfSize);
  EXPECT_TRUE(is_elf(good));
  std::string position_independent = good;
  // Byte 16 is the low byte of the file type; 3 replaces the executable type 2.
  position_independent[16] = 3;
  EXPECT_TRUE(is_elf(position_independent));
  EXPECT_FALSE(is_elf_program(StringBytes(good), kElfAarch64));
  EXPECT_FALSE(is_elf(""));
  EXPECT_FALSE(is_elf("#!/bin/sh\nrm -rf ~\n" + std::string(kElfSize, ' ')));
}

// A download cut short whose digest the release vouched for once installed the header alone
// ("Exec format error") or half a build (which crashed at its start).
TEST(ElfProgram, ACutFileIsNot) {
  const std::string good = elf_image(kElfSize);
  struct Case {
    const char* why;
    std::size_t length;
  };
  const Case cases[] = {
      {"inside the header", 63},
      {"the header alone", 64},
      {"inside the program headers", kSegments + 3 * kSegmentEntry - 1},
      {"half the build", kElfSize / 2},
      {"inside the section headers", kElfSize - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(is_elf(good.substr(0, c.length)));
  }
}

TEST(ElfProgram, HeadersThatDoNotDescribeAWholeProgramAreRefused) {
  const std::string good = elf_image(kElfSize);
  struct Case {
    const char* why;
    std::size_t at;
    std::uint64_t value;
    std::size_t width;
    bool is_program;
  };
  // 64 + 56 = 120; at +8 lies its file offset and at +32 its size in the file.
  const std::size_t code = kSegments + kSegmentEntry;  // the second program header
  const Case cases[] = {
      {"not ELF", 1, 'X', 1, false},
      {"32-bit", 4, 1, 1, false},
      {"big-endian", 5, 2, 1, false},
      {"relocatable object", 16, 1, 2, false},
      {"another processor", 18, kElfAarch64, 2, false},
      {"no program headers", 56, 0, 2, false},
      {"program headers of another size", 54, 32, 2, false},
      {"program headers past the end", 32, kElfSize - 2 * kSegmentEntry, 8, false},
      {"program headers at an offset that wraps", 32, UINT64_MAX - 16, 8, false},
      {"a loadable segment one byte past the end", code + 32, kElfSize - 0x100 + 1, 8, false},
      {"a loadable segment whose end wraps", code + 8, UINT64_MAX - 8, 8, false},
      {"section headers past the end", 40, kSectionsAt + 1, 8, false},
      {"section headers of another size", 58, 40, 2, false},
      {"more section headers than the file holds", 60, kSectionCount + 1, 2, false},
      {"a segment that is not loaded lies anywhere", kSegments + 2 * kSegmentEntry + 8, UINT64_MAX,
       8, true},
      {"a loadable segment up to the very end", code + 32, kElfSize - 0x100, 8, true},
      {"no section headers, wherever they would be", 60, 0, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = good;
    put_le(bytes, c.at, c.value, c.width);
    EXPECT_EQ(is_elf(bytes), c.is_program);
  }
}

}  // namespace
}  // namespace kiv::update
