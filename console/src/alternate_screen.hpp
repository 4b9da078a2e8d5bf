#pragma once
// AlternateScreenWatch: whether the console has been left on its alternate screen.

#include <string>
#include <string_view>

#include "console/src/sequence_scanner.hpp"

namespace kiv::console {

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
  /// A whole sequence of `kind`, held in `sequence_`, has been written.
  void take_sequence(SequenceKind kind);

  SequenceScanner scanner_;
  std::string sequence_;  // the sequence in progress, while it is short enough to be a switch
  bool overlong_ = false;
  bool on_ = false;
};

}  // namespace kiv::console
