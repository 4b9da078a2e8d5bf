#pragma once
// ProgramOutput: the output of a program in a terminal, shown on the console it is attached to.

#include <string_view>

#include "console/src/alternate_screen.hpp"
#include "console/src/raw_console.hpp"
#include "console/src/replay_filter.hpp"

namespace kiv::console {

/// Writes a terminal's output to standard output: the queries of replayed output left out
/// (ReplayFilter), and the raw console told whether the program left it on its alternate
/// screen, so that every way out leaves it.
class ProgramOutput {
 public:
  explicit ProgramOutput(RawConsole& raw) : raw_(raw) {}

  /// Shows `data`, replayed or live; what cannot be written is dropped.
  void show(std::string_view data, bool replay);

  /// The output was opened again where it stopped: what it replays now was never shown, and
  /// its queries may still wait for an answer.
  void resumed() { resumed_ = true; }

 private:
  RawConsole& raw_;
  bool resumed_ = false;
  ReplayFilter filter_;
  AlternateScreenWatch screen_;
};

}  // namespace kiv::console
