#pragma once
// AlternateScreenWatch: whether the console has been left on its alternate screen.

#include <string>
#include <string_view>

namespace kiv::cli {

/// Follows the output written to the console: full-screen programs switch to the alternate
/// screen and back with ESC[?1049h / ESC[?1049l (or 47, 1047), and a reset (ESC c) leaves it.
/// Leaving it on the way out is only safe when it is on: on the normal screen, ESC[?1049l
/// moves the cursor home in many terminals.
class AlternateScreenWatch {
 public:
  /// Takes the next bytes written to the console.
  void see(std::string_view data);
  bool on() const { return on_; }

 private:
  enum class State { kGround, kEscape, kCsi };
  void end_sequence(char final_byte);

  State state_ = State::kGround;
  std::string params_;  // the parameters of the control sequence in progress
  bool on_ = false;
};

}  // namespace kiv::cli
