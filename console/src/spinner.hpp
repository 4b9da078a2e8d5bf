#pragma once
// A spinner on stderr for waits the user should see are not hangs.

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kiv::console {

/// A message with a turning mark, redrawn every 80 ms on stderr by its own thread.
class Spinner {
 public:
  explicit Spinner(std::string message);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  /// Stops the spinner and erases its line.
  void clear();

 private:
  void draw(std::stop_token stop);

  std::string message_;
  std::jthread ticker_;
};

/// A running spinner when stderr is a console that shows VT sequences; else none.
std::unique_ptr<Spinner> start_spinner(std::string_view message);

}  // namespace kiv::console
