#pragma once
// Starting the daemon's threads, where the system may have none to spare.

#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace kiv::daemon {

/// Starts the threads of connections, their writers and their attachment streams. Creating
/// a thread fails when the system runs short (of memory, processes or mappings); here that
/// failure is a value, so that one connection or call is refused and the daemon serves on.
class ThreadStarter {
 public:
  /// `refuse`, when given and answering true, makes a start fail as the system would; the
  /// tests use it to reach that path without exhausting the machine.
  explicit ThreadStarter(std::function<bool()> refuse = {}) : refuse_(std::move(refuse)) {}

  /// A running thread for `body(args...)`, or the system's reason why there is none.
  template <class F, class... Args>
  std::expected<std::jthread, std::string> start(F&& body, Args&&... args) const {
    if (refuse_ && refuse_()) return std::unexpected(std::string("no thread to spare (refused)"));
    try {
      return std::jthread(std::forward<F>(body), std::forward<Args>(args)...);
    } catch (const std::system_error& error) {
      return std::unexpected(std::string(error.what()));
    }
  }

 private:
  std::function<bool()> refuse_;
};

}  // namespace kiv::daemon
