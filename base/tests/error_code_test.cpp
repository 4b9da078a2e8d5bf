// Code words read from outside: only our own, spelt exactly, name a code. (The wire's words
// themselves are pinned where an error frame is written, in proto's tests.)

#include <string_view>

#include <gtest/gtest.h>

#include "base/src/error_code.hpp"

namespace kiv::base {
namespace {

TEST(ErrorCode, WordsFromOutsideThatAreNotOursNameNoCode) {
  const std::string_view kWords[] = {
      "",           "bogus",     "Not_Found", "NOT_FOUND",
      "not_found ", " internal", "not-found", std::string_view("internal\0", 9)};
  for (std::string_view word : kWords) {
    SCOPED_TRACE(word);
    EXPECT_EQ(code_from_word(word), std::nullopt);
  }
}

}  // namespace
}  // namespace kiv::base
