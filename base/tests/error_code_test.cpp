// The error codes against the words the wire and the command line speak.

#include <string_view>

#include <gtest/gtest.h>

#include "base/src/error_code.hpp"

namespace kiv::base {
namespace {

TEST(ErrorCode, EachCodeHasItsWordAndBack) {
  struct Case {
    ErrorCode code;
    std::string_view word;
  };
  constexpr Case kCases[] = {
      {ErrorCode::kInvalidArgument, "invalid_argument"},
      {ErrorCode::kNotFound, "not_found"},
      {ErrorCode::kAlreadyExists, "already_exists"},
      {ErrorCode::kPermissionDenied, "permission_denied"},
      {ErrorCode::kUnauthenticated, "unauthenticated"},
      {ErrorCode::kFailedPrecondition, "failed_precondition"},
      {ErrorCode::kUnavailable, "unavailable"},
      {ErrorCode::kUnimplemented, "unimplemented"},
      {ErrorCode::kInternal, "internal"},
      {ErrorCode::kDataLoss, "data_loss"},
      {ErrorCode::kMethodNotAllowed, "method_not_allowed"},
  };
  static_assert(std::size(kCases) == kErrorCodeWords.size());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(code_word(c.code), c.word);
    EXPECT_EQ(code_from_word(c.word), c.code);
  }
}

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
