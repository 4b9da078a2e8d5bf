#pragma once
// ReplayFilter: terminal output on its way to the console, with the queries of replayed output
// taken out.

#include <string>
#include <string_view>

#include "console/src/sequence_scanner.hpp"

namespace kiv::console {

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
  /// What becomes of the sequence in progress.
  enum class Fate {
    kJudge,  // held whole, then shown or dropped when it ends
    kShow,   // too long to be a query, or a string that is none: shown as it comes
    kDrop,   // a query, or a control sequence too long to be anything but noise: dropped
  };

  /// Runs one byte of a sequence (or the ESC that begins one) through, appending what may be
  /// shown to `out_`.
  void step(char byte);
  /// The sequence in progress was cut short at `at` in `held_` by the next one.
  void cut_at(std::size_t at, SequenceKind kind);
  /// Decides early what becomes of a sequence that is not over yet.
  void judge_unfinished(char byte);
  /// Ends the sequence in progress: shown or dropped.
  void settle(bool show);

  SequenceScanner scanner_;
  Fate fate_ = Fate::kJudge;
  // Bytes not yet shown or dropped: the whole sequence while it is judged; else an ESC in a
  // string, which may be its end or the start of the next sequence.
  std::string held_;
  std::string out_;
};

}  // namespace kiv::console
