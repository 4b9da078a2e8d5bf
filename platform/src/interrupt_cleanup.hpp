#pragma once
// InterruptCleanup: a file removed when Ctrl+C or a termination request ends the process, such
// as a download in progress that would otherwise stay behind.

#include <memory>
#include <string>

namespace kiv::platform {

/// While it lives, SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the console
/// window closing) first remove the file at `path`, then end the process as they would have.
/// A signal the process ignores stays ignored. One at a time per process. The path is held
/// ready beforehand, so the handler does nothing but remove it and pass the signal on.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(std::string path);
  /// Puts back what the signals did before.
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiv::platform
