// The daemon's limits: how many connections it serves, and that its terminal limits keep
// the listing of every terminal within one frame.

#include "daemon/src/limits.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ipc/src/frames.hpp"
#include "pty/src/launch.hpp"
#include "pty/src/term_config.hpp"

namespace kiv::daemon {
namespace {

TEST(ConnectionLimit, IsHalfTheDescriptorsWithinItsBounds) {
  struct Case {
    std::optional<std::uint64_t> descriptors;
    std::size_t limit;
  };
  const Case kCases[] = {
      {std::nullopt, 1024}, {1'048'576, 1024}, {2048, 1024}, {1024, 512}, {48, 24}, {7, 4}, {0, 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.descriptors ? std::to_string(*c.descriptors) : "unlimited");
    EXPECT_EQ(connection_limit(c.descriptors), c.limit);
  }
}

TEST(TermLimits, TheListingOfAFullHostFitsInOneFrame) {
  // Each terminal at exactly its largest info, as many as the host holds.
  const pty::TermLimits limits;
  const std::size_t one_letter = pty::listed_info_bytes("t", {"sh"}, "/");
  ASSERT_LT(one_letter, limits.max_info_bytes);
  const std::string title(limits.max_info_bytes - one_letter + 1, 't');
  ASSERT_EQ(pty::listed_info_bytes(title, {"sh"}, "/"), limits.max_info_bytes);

  proto::TermInfo widest = pty::widest_term_info(title, {"sh"}, "/");
  proto::TermListResponse listing{std::vector<proto::TermInfo>(limits.max_terms, widest)};
  auto frame = ipc::encode_daemon_frame(proto::DaemonFrame{
      .id = std::numeric_limits<std::uint64_t>::max(), .end = false, .answer = std::move(listing)});
  EXPECT_TRUE(frame.has_value()) << frame.error().text();
}

TEST(TermLimits, AnInfoIsMeasuredAsWrittenEscapesIncluded) {
  const std::size_t plain = pty::listed_info_bytes("ab", {"sh"}, "/");
  struct Case {
    std::string title;
    std::size_t extra;  // over a two-letter title
  };
  const Case kCases[] = {
      {"abcd", 2},      {"a\"", 1},  // \"
      {"a\n", 1},                    // \n
      {"a\x01", 5},                  // \u0001
      {"a\xc3\xa9", 1},              // é goes as its two bytes
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(pty::listed_info_bytes(c.title, {"sh"}, "/"), plain + c.extra);
  }
}

}  // namespace
}  // namespace kiv::daemon
