#include "base/src/ids.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kiv::base {
namespace {

/// A fill that writes 0, 1, 2, ... and counts the bytes asked for.
struct CountingFill {
  std::size_t* asked;
  void operator()(std::span<std::byte> out) const {
    *asked += out.size();
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(i);
  }
};

TEST(RandomId, OneAlphabetCharacterPerDrawnByte) {
  std::size_t asked = 0;
  EXPECT_EQ(random_id(0, CountingFill{&asked}), "");

  // Every byte value: each of the eight runs of 32 walks the whole alphabet, so no value
  // falls outside it and every character is drawn equally often.
  const std::string id = random_id(256, CountingFill{&asked});
  EXPECT_EQ(asked, 256u);
  std::string expected;
  for (int run = 0; run < 8; ++run) expected += kIdAlphabet;
  EXPECT_EQ(id, expected);
}

TEST(ConstantTimeEq, ComparesWholeContents) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"kivd_abc", "kivd_abc", true},
      {"kivd_abc", "kivd_abd", false},
      {"xivd_abc", "kivd_abc", false},
      {"kivd_ab", "kivd_abc", false},
      {"kivd_abc", "", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(constant_time_eq(c.a, c.b), c.equal);
  }
}

}  // namespace
}  // namespace kiv::base
