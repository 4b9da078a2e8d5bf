#pragma once
// ReplayFilter: terminal output on its way to the console, with the queries of replayed output
// taken out.

#include <string>
#include <string_view>

namespace kiv::cli {

/// Replayed output was written for a terminal that answered its queries long ago (cursor
/// position, device attributes, mode and colour reports, ...). Shown again, the user's terminal
/// would answer them once more, and the answers would reach the program as typed input. This
/// filter drops those queries, whole, from replayed output; live output passes byte for byte.
/// A sequence cut across events is held until it is complete; one that starts in replayed
/// output is judged as replayed, even when its tail arrives live.
class ReplayFilter {
 public:
  /// The bytes of one output event to write to the console; valid until the next call.
  std::string_view take(std::string_view data, bool replay);

 private:
  enum class State {
    kGround,      // text
    kEscape,      // after ESC
    kCsi,         // ESC [ ... up to its final byte
    kCsiDrop,     // a control sequence too long to be anything but noise: dropped
    kOsc,         // ESC ] ... up to BEL or ESC
    kOscEscape,   // ESC inside an OSC: ST, or a new sequence
    kOscPass,     // an OSC too long to be a query: passed on up to its end
    kDcsHead,     // ESC P up to the final byte that says what the string is
    kDrop,        // the body of a dropped request string, up to ESC
    kDropEscape,  // ESC inside a dropped string: ST, or a new sequence
  };

  /// Runs one byte through the machine, appending what may be shown to `out_`.
  void step(char byte);
  /// Ends the held sequence: shown or dropped.
  void finish(bool show);
  /// The held sequence was cut short by ESC: shows what came before it, starts over at ESC.
  void restart_at_escape();

  State state_ = State::kGround;
  std::string held_;  // the sequence in progress, not yet shown
  std::string out_;
};

}  // namespace kiv::cli
