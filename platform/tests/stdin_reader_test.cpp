// Reading standard input from a thread that another thread can stop.

#include "platform/src/stdin_reader.hpp"

#include <array>
#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

/// Standard input replaced by a pipe for one test; the original comes back afterwards.
class PipedStdin {
 public:
  PipedStdin() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    writer_ = ends[1];
  }
  ~PipedStdin() {
    close_writer();
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  void write(std::string_view bytes) {
    EXPECT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  int saved_ = -1;
  int writer_ = -1;
};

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
