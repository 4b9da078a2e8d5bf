// Standard input read with a time limit.

#include "platform/src/console_input.hpp"

#include <array>
#include <chrono>
#include <future>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/tests/piped_stdin.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An empty InputRead means time ran out with nothing read, size counts the bytes read, and ended
// marks the end of input.
TEST(ReadInputUntil, TellsBytesFromTimeUpFromTheEnd) {
  PipedStdin input;
  std::array<char, 4> buffer;
  // Nothing there: a deadline that has passed, or one a little ahead, gives nothing.
  EXPECT_EQ(read_input_until(buffer, Clock::now() - 1s), InputRead{});
  const auto deadline = Clock::now() + 20ms;
  EXPECT_EQ(read_input_until(buffer, deadline), InputRead{});
  EXPECT_GE(Clock::now(), deadline) << "it waited until the deadline";

  input.write("keys!");
  auto first = read_input_until(buffer, Clock::now() - 1s);
  ASSERT_TRUE(first.has_value());
  // Five bytes wait but the buffer holds four, so the read takes four at once even though its
  // deadline has already passed.
  EXPECT_EQ(*first, InputRead{.size = 4}) << "waiting input is taken without waiting";
  EXPECT_EQ(std::string_view(buffer.data(), first->size), "keys");
  // The fifth byte is still waiting, so a read with no deadline returns it at once.
  EXPECT_EQ(read_input_until(buffer, std::nullopt), InputRead{.size = 1});

  input.close_writer();
  EXPECT_EQ(read_input_until(buffer, std::nullopt), InputRead{.ended = true});
  // After the writer closes, the end is reported both with no deadline and with one already
  // passed.
  EXPECT_EQ(read_input_until(buffer, Clock::now() - 1s), InputRead{.ended = true});
}

TEST(ReadInputUntil, WithoutDeadlineWaitsForInput) {
  PipedStdin input;
  auto waiting = std::async(std::launch::async, [] {
    std::array<char, 16> buffer;
    return read_input_until(buffer, std::nullopt);
  });
  // After 50 ms with nothing written the read is still blocked; writing then lets it finish with
  // all four bytes.
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  input.write("late");
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), InputRead{.size = 4});
}

}  // namespace
}  // namespace kiv::platform
