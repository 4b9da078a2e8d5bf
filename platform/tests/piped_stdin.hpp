#pragma once
// PipedStdin: standard input replaced by a pipe that a test writes into.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

namespace kiv::platform {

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

}  // namespace kiv::platform
