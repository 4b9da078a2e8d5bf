#pragma once
// PipedStdin: standard input replaced by a pipe that a test writes into.

#include <memory>
#include <string_view>

namespace kiv::platform {

/// Standard input replaced by a pipe for one test; the original comes back afterwards. A
/// step that fails is reported as a test failure.
class PipedStdin {
 public:
  PipedStdin();
  ~PipedStdin();
  PipedStdin(const PipedStdin&) = delete;
  PipedStdin& operator=(const PipedStdin&) = delete;

  /// Writes all of `bytes` into the pipe (it holds far more than a test writes).
  void write(std::string_view bytes);
  /// Closes the writing end: a reader then sees the end of input.
  void close_writer();

 private:
  struct Impl;  // the saved standard input and the pipe's writing end, per system
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiv::platform
