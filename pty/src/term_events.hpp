#pragma once
// What an attachment receives from a terminal, and where each attachment stands in the
// terminal's output.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/src/byte_budget.hpp"
#include "proto/src/messages.hpp"

namespace kiv::pty {

/// One event of an attachment: a piece of output or the program's exit.
using TermEvent = std::variant<proto::TermOutput, proto::TermExit>;

/// The largest piece of output one event carries.
inline constexpr std::size_t kOutputEventBytes = 49'152;

/// Output that the terminal's buffer let go of while attachments still needed it, kept for
/// them (one copy for all) and counted in the budget it was taken from while it lives.
class SavedOutput {
 public:
  /// `bytes` from stream offset `offset`; the caller has taken their size from `budget`
  /// (empty: not counted), and it is given back when the last attachment lets go.
  SavedOutput(std::uint64_t offset, std::string bytes, std::shared_ptr<base::ByteBudget> budget)
      : offset_(offset), bytes_(std::move(bytes)), budget_(std::move(budget)) {}
  SavedOutput(const SavedOutput&) = delete;
  SavedOutput& operator=(const SavedOutput&) = delete;
  ~SavedOutput() {
    if (budget_) budget_->give_back(bytes_.size());
  }

  std::uint64_t offset() const { return offset_; }
  std::uint64_t end() const { return offset_ + bytes_.size(); }
  std::string_view bytes() const { return bytes_; }

 private:
  std::uint64_t offset_;
  std::string bytes_;
  std::shared_ptr<base::ByteBudget> budget_;
};

/// One attachment's place in its terminal's output. Every attachment reads the terminal's one
/// output buffer from its own offset, so an attachment holds no output of its own: its replay
/// and its live output are the buffer itself, and only what the buffer lets go of before the
/// attachment took it is saved for it (SavedOutput). Guarded by the terminal's inner lock.
struct Subscriber {
  std::uint64_t id = 0;
  /// The offset of the next byte to hand out.
  std::uint64_t next = 0;
  /// Output before this offset was in the buffer at attach time: it goes out as replay.
  std::uint64_t replay_end = 0;
  /// Set once the stream is to end (detach, kill, exit): the output before it still goes out.
  std::optional<std::uint64_t> end;
  /// The exit, handed out after the last output; set together with `end`.
  std::optional<proto::TermExit> exit;
  /// Output saved for it, oldest first and without gaps (pieces may overlap), up to where the
  /// buffer started when it was saved or a little past; what it has taken is let go of.
  std::deque<std::shared_ptr<const SavedOutput>> saved;

  /// Where what it can take without the buffer ends: the end of what is saved for it, or its
  /// next byte when nothing is.
  std::uint64_t saved_until() const {
    return saved.empty() ? next : std::max(next, saved.back()->end());
  }

  /// Whether a byte it has still to take is neither in a buffer starting at `buffer_start` nor
  /// saved for it: it cannot go on without a gap, and its stream ends. Once it has left the
  /// terminal's subscribers (detached, or the program exited) nothing more is saved for it,
  /// so the saved output may stop short of the buffer: that is judged too.
  bool overrun(std::uint64_t buffer_start, std::uint64_t total) const {
    const std::uint64_t needed_until = std::min(end.value_or(total), buffer_start);
    if (next >= needed_until) return false;
    return saved.empty() || saved.front()->offset() > next || saved.back()->end() < needed_until;
  }
};

/// The live subscribers of one terminal.
using Subscribers = std::vector<std::shared_ptr<Subscriber>>;

/// Ends the stream of every subscriber in `subscribers` at output offset `total` (what it has
/// not taken before it still goes out), handing `exit` to each after its output when given,
/// and empties the list.
void end_subscribers(Subscribers& subscribers, std::uint64_t total,
                     const std::optional<proto::TermExit>& exit);

/// Removes every subscriber with `id`, ending its stream at `total`.
void remove_subscriber(Subscribers& subscribers, std::uint64_t id, std::uint64_t total);

}  // namespace kiv::pty
