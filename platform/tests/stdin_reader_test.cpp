// Reading standard input from a thread that another thread can stop.

#include "platform/src/stdin_reader.hpp"

#include <array>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "platform/tests/piped_stdin.hpp"

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

TEST(StdinReader, GivesWhatWasWrittenThenZeroAtTheEnd) {
  PipedStdin input;
  auto reader = StdinReader::create();
  ASSERT_TRUE(reader.has_value());
  std::array<char, 4096> buffer;
  input.write("keys");
  auto n = reader->read(buffer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string_view(buffer.data(), *n), "keys");
  input.close_writer();
  EXPECT_EQ(reader->read(buffer), 0u);
}

TEST(StdinReader, StopEndsAWaitingReadAndEveryLaterOne) {
  PipedStdin input;  // nothing is ever written: a read would wait for ever
  auto reader = StdinReader::create();
  ASSERT_TRUE(reader.has_value());
  auto waiting = std::async(std::launch::async, [&] {
    std::array<char, 16> buffer;
    return reader->read(buffer);
  });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  reader->stop();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 0u);

  input.write("late");
  std::array<char, 16> buffer;
  EXPECT_EQ(reader->read(buffer), 0u);
}

}  // namespace
}  // namespace kiv::platform
