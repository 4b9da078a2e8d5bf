// The words in which an error answer names its code, as the wire carries them to every peer.

#include <cstddef>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "base/src/error_code.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::proto {
namespace {

TEST(ErrorWords, EachCodeGoesOutAsItsWordAndComesBack) {
  // One error answer per code, in the enumeration's order: a new code fails here until its word
  // is pinned, and a changed word fails as it would for a peer that reads the old one.
  constexpr std::string_view kFrames[] = {
      R"({"id":"1","error":{"code":"invalid_argument"}})",
      R"({"id":"2","error":{"code":"not_found"}})",
      R"({"id":"3","error":{"code":"already_exists"}})",
      R"({"id":"4","error":{"code":"permission_denied"}})",
      R"({"id":"5","error":{"code":"unauthenticated"}})",
      R"({"id":"6","error":{"code":"failed_precondition"}})",
      R"({"id":"7","error":{"code":"unavailable"}})",
      R"({"id":"8","error":{"code":"unimplemented"}})",
      R"({"id":"9","error":{"code":"internal"}})",
      R"({"id":"10","error":{"code":"data_loss"}})",
      R"({"id":"11","error":{"code":"method_not_allowed"}})",
  };
  ASSERT_EQ(std::size(kFrames), base::kErrorCodeWords.size());
  for (std::size_t i = 0; i < std::size(kFrames); ++i) {
    SCOPED_TRACE(kFrames[i]);
    const auto code = static_cast<base::ErrorCode>(i);
    const DaemonFrame frame{.id = i + 1,
                            .answer = WireError{.code = std::string(base::code_word(code))}};
    const auto written = write_json(frame);
    ASSERT_TRUE(written.has_value()) << written.error().text();
    EXPECT_EQ(*written, kFrames[i]);

    const auto read = read_json<DaemonFrame>(kFrames[i]);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    const auto* error = std::get_if<WireError>(&read->answer);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(base::code_from_word(error->code), code);
  }
}

}  // namespace
}  // namespace kiv::proto
