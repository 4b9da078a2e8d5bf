/*
 * Swaps descriptor 0 for the reading end of a pipe. The constructor keeps a duplicate of the
 * original, and the destructor closes the writer and then puts the original back.
 */
#include "platform/tests/piped_stdin.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kiv::platform {

struct PipedStdin::Impl {
  int saved = -1;
  int writer = -1;
};

PipedStdin::PipedStdin() : impl_(std::make_unique<Impl>()) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  impl_->saved = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
  impl_->writer = ends[1];
}

PipedStdin::~PipedStdin() {
  close_writer();
  ::dup2(impl_->saved, STDIN_FILENO);
  ::close(impl_->saved);
}

void PipedStdin::write(std::string_view bytes) {
  EXPECT_EQ(::write(impl_->writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PipedStdin::close_writer() {
  if (impl_->writer >= 0) ::close(impl_->writer);
  // Marking it -1 makes a second call, such as the destructor's, do nothing.
  impl_->writer = -1;
}

}  // namespace kiv::platform
