/*
 * Tests is_pe_program on images from pe_image. A whole AMD64 PE32+ program passes. Another
 * machine, empty input, an ELF image, any truncation, and header fields that point past the file
 * or contradict the layout are refused. The last case shows that a section with no raw data may
 * name any offset.
 */
#include "update/src/pe_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "update/tests/program_images.hpp"

namespace kiv::update {
namespace {

using namespace pe_layout;

constexpr std::size_t kPeSize = 0x800;

bool is_pe(const std::string& bytes) { return is_pe_program(StringBytes(bytes), kPeAmd64); }

TEST(PeProgram, AWholeProgramForThisProcessorIs) {
  const std::string good = pe_image(kPeSize);
  EXPECT_TRUE(is_pe(good));
  EXPECT_FALSE(is_pe_program(StringBytes(good), kPeArm64));
  EXPECT_FALSE(is_pe(""));
  EXPECT_FALSE(is_pe(elf_image(kPeSize)));
}

// A download cut short whose digest the release vouched for must not replace the program.
TEST(PeProgram, ACutFileIsNot) {
  const std::string good = pe_image(kPeSize);
  struct Case {
    const char* why;
    std::size_t length;
  };
  const Case cases[] = {
      {"the DOS header alone", 64},
      {"inside the optional header", kOptional + 100},
      {"inside the section table", kSections + 2 * pe_layout::kSectionEntry},
      {"the headers alone", kHeadersSize},
      {"half the build", kPeSize / 2},
      {"inside the last section", kPeSize - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(is_pe(good.substr(0, c.length)));
  }
}

TEST(PeProgram, HeadersThatDoNotDescribeAWholeProgramAreRefused) {
  const std::string good = pe_image(kPeSize);
  struct Case {
    const char* why;
    std::size_t at;
    std::uint64_t value;
    std::size_t width;
    bool is_program;
  };
  // 392 + 40 = 432; at +16 lies the raw size and at +20 the raw offset.
  const std::size_t last = kSections + pe_layout::kSectionEntry;  // the data section's entry
  const Case cases[] = {
      {"not MZ", 0, 0x5a4e, 2, false},
      {"headers past the end", 0x3c, kPeSize - 8, 4, false},
      {"headers inside the DOS header", 0x3c, 0x10, 4, false},
      {"no PE signature", kPe, 0x4551, 2, false},  // "QE"
      {"another processor", kCoff, 0x014c, 2, false},
      {"a DLL", kCoff + 18, 0x2022, 2, false},
      {"not an executable image", kCoff + 18, 0x0020, 2, false},
      {"32-bit optional header", kOptional, 0x10b, 2, false},
      {"an optional header too small for its fields", kCoff + 16, 64, 2, false},
      {"more sections than the file holds", kCoff + 2, 0xffff, 2, false},
      {"headers declared larger than the file", kOptional + 60, kPeSize + 1, 4, false},
      {"a section's data one byte past the end", last + 16, kPeSize - 0x400 + 1, 4, false},
      {"a section's data far past the end", last + 20, 0xffffff00, 4, false},
      {"a section without data in the file lies anywhere",
       kSections + 2 * pe_layout::kSectionEntry + 20, 0xffffffff, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = good;
    put_le(bytes, c.at, c.value, c.width);
    EXPECT_EQ(is_pe(bytes), c.is_program);
  }
}

}  // namespace
}  // namespace kiv::update
