/*
 * Checks how apply_dashboard_update moves between the connecting, connected and disconnected
 * states. The tests also cover trimming the sample window to 60 counts, and keeping the scroll
 * within the terminal list both for updates and for scroll_up and scroll_down.
 */
#include "dashboard/src/state.hpp"

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

DashboardSnapshot with_terms(std::size_t n) {
  DashboardSnapshot snapshot;
  // Only the ids are filled in. Only the length of terms matters to these functions.
  for (std::size_t i = 0; i < n; ++i) snapshot.terms.push_back({.id = "t_" + std::to_string(i)});
  return snapshot;
}

const base::Error kTimedOut{base::ErrorCode::kUnavailable,
                            "harness/cli: daemon did not answer in 2 seconds",
                            "check kiv daemon status"};

TEST(ApplyDashboardUpdate, MovesBetweenConnectingConnectedAndDisconnected) {
  DashboardState state;
  apply_dashboard_update(state, with_terms(3));
  ASSERT_TRUE(state.snapshot);
  EXPECT_FALSE(state.error);
  EXPECT_EQ(state.samples, (std::deque<std::uint64_t>{3}));
  state.scroll = 2;

  // The error wipes the samples and resets the scroll, so the next snapshot starts a new history
  // of one count.
  apply_dashboard_update(state, kTimedOut);
  EXPECT_FALSE(state.snapshot);
  EXPECT_EQ(state.error, kTimedOut);
  EXPECT_TRUE(state.samples.empty());
  EXPECT_EQ(state.scroll, 0u);

  apply_dashboard_update(state, with_terms(1));
  EXPECT_TRUE(state.snapshot);
  EXPECT_FALSE(state.error);
  EXPECT_EQ(state.samples, (std::deque<std::uint64_t>{1}));
}

TEST(ApplyDashboardUpdate, KeepsTheLastSixtyCounts) {
  DashboardState state;
  // 61 updates with counts n % 7. The count from n = 0 is dropped, so the front is 1 % 7 = 1 and
  // the back is 60 % 7 = 4.
  for (std::size_t n = 0; n < 61; ++n) apply_dashboard_update(state, with_terms(n % 7));
  ASSERT_EQ(state.samples.size(), 60u);
  EXPECT_EQ(state.samples.front(), 1u);  // the count of the second snapshot
  EXPECT_EQ(state.samples.back(), 60u % 7);
}

TEST(Scroll, StaysWithinTheTerminals) {
  struct Case {
    const char* name;
    std::optional<std::size_t> terms;  // none: no snapshot
    std::uint64_t scroll;
    void (*move)(DashboardState&);
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"down", 3, 0, scroll_down, 1},
      {"down past the last", 3, 2, scroll_down, 2},
      {"down with no terminals", 0, 0, scroll_down, 0},
      {"down with no snapshot", std::nullopt, 0, scroll_down, 0},
      {"up", 3, 2, scroll_up, 1},
      {"up at the top", 3, 0, scroll_up, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardState state;
    // The snapshot is set directly, without an update, so these cases test only the clamping in
    // scroll_up and scroll_down.
    if (c.terms) state.snapshot = with_terms(*c.terms);
    state.scroll = c.scroll;
    c.move(state);
    EXPECT_EQ(state.scroll, c.expected);
  }
}

TEST(ApplyDashboardUpdate, FewerTerminalsPullTheScrollBack) {
  DashboardState state;
  apply_dashboard_update(state, with_terms(5));
  state.scroll = 4;
  apply_dashboard_update(state, with_terms(2));
  // Two terminals make 1 the last index, and with no terminals the index falls to 0.
  EXPECT_EQ(state.scroll, 1u);
  apply_dashboard_update(state, with_terms(0));
  EXPECT_EQ(state.scroll, 0u);
}

}  // namespace
}  // namespace kiv::dashboard
