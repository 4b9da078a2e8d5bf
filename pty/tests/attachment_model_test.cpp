// Attachments against a model of the output stream: whatever the interleaving of output,
// reads, stalls, detaches, abrupt closes, exits, kills and a spent budget, each attachment
// gets the stream's bytes from its offset in order and without a gap, or its stream ends as
// dropped, and only one that nothing had to be saved for is ever dropped.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/src/byte_budget.hpp"
#include "pty/src/event_receiver.hpp"
#include "pty/src/terminal.hpp"

namespace kiv::pty {
namespace {

/// The sizes of one kind of run.
struct ModelConfig {
  const char* name;
  std::uint64_t buffer;
  std::uint64_t lag_room;
  std::size_t budget;   // for the output saved for lagging attachments
  bool budget_pressed;  // other clients take parts of the budget and give them back
  std::uint64_t largest_output;
  std::uint32_t seeds;
  int steps;
};

constexpr std::size_t kAmpleBudget = std::size_t{1} << 40;

const ModelConfig kConfigs[] = {
    // Small enough that every edge is reached within a few operations: output that passes the
    // buffer in one piece, attachments beyond lag room, a budget that refuses.
    {"tiny, budget pressed", 64, 48, 200, true, 112, 3000, 120},
    // A budget that never refuses: only an attachment that fell out of reach may be dropped.
    {"tiny, budget ample", 64, 48, kAmpleBudget, false, 112, 3000, 120},
    // Pieces as large as one event carries, and saved pieces that reach past the buffer.
    {"large", 256 * 1024, 64 * 1024, kAmpleBudget, false, 160 * 1024, 40, 80},
};

/// The byte the program wrote at `offset`: no two nearby offsets agree, so a piece taken
/// from the wrong place shows.
char stream_byte(std::uint64_t offset) { return static_cast<char>((offset * 2654435761u) >> 11); }

std::string stream_bytes(std::uint64_t from, std::size_t size) {
  std::string bytes;
  for (std::uint64_t at = from; at < from + size; ++at) bytes.push_back(stream_byte(at));
  return bytes;
}

/// One attachment and what the model expects of it.
struct Attachment {
  std::uint64_t id = 0;
  EventReceiver events;
  std::uint64_t next = 0;            // the next byte it must be given
  std::uint64_t replay_end = 0;      // bytes before it go out as replay
  std::optional<std::uint64_t> end;  // its stream ends there, once asked to
  bool exit_due = false;             // the exit follows its last byte
  bool may_be_dropped = false;       // it fell behind where nothing had to be saved for it
  bool closed = false;
};

/// One terminal's output and attachments, driven by one seed.
class ModelRun {
 public:
  ModelRun(const ModelConfig& config, std::uint32_t seed)
      : config_(config),
        random_(seed),
        budget_(std::make_shared<base::ByteBudget>(config.budget)),
        terminal_(std::make_shared<Terminal>(config.buffer)) {
    terminal_->lag_room = config.lag_room;
    terminal_->client_memory = budget_;
  }

  void step() {
    switch (std::uniform_int_distribution<int>(0, 15)(random_)) {
      case 0:
      case 1:
      case 2:
      case 3: return output();
      case 4:
      case 5: return attach();
      case 6:
      case 7:
      case 8:
      case 9:
      case 10: return read(any_open());
      case 11: return detach(any_open());
      case 12: return close_abruptly(any_open());
      case 13: return press_budget();
      case 14:
        if (chance(20)) return exit();
        return;
      default:
        if (chance(40)) return kill();
        return;
    }
  }

  /// Ends the terminal if no step did, reads every stream to its end, and checks that every
  /// saved byte went back to the budget.
  void finish() {
    if (!ended_) exit();
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
      for (int reads = 0; !attachments_[i].closed && !::testing::Test::HasFatalFailure(); ++reads) {
        ASSERT_LT(reads, 10'000) << "stream " << i << " never ends";
        read(i);
      }
    }
    attachments_.clear();
    budget_->give_back(outside_);
    EXPECT_EQ(budget_->held(), 0u) << "saved output outlived every attachment";
  }

 private:
  bool chance(int percent) {
    return std::uniform_int_distribution<int>(1, 100)(random_) <= percent;
  }
  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random_);
  }

  std::optional<std::size_t> any_open() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < attachments_.size(); ++i) {
      if (!attachments_[i].closed) open.push_back(i);
    }
    if (open.empty()) return std::nullopt;
    return open[pick(0, open.size() - 1)];
  }

  void output() {
    // After an exit or a kill the reader may still hand over what the program wrote last.
    if (ended_ && !chance(30)) return;
    const std::uint64_t size = pick(1, config_.largest_output);
    const std::uint64_t total = total_ + size;
    const std::uint64_t start_after = total - std::min(total, config_.buffer);
    const std::uint64_t reach = start_after - std::min(start_after, config_.lag_room);
    for (auto& attachment : attachments_) {
      if (attachment.next >= attachment.end.value_or(total) || attachment.next >= start_after) {
        continue;
      }
      // Behind the buffer: dropped only if nothing is saved for it any more (it left the
      // terminal), it is out of reach (lag room, or its replay), or the budget may refuse.
      const bool out_of_reach = std::max(attachment.next, attachment.replay_end) < reach;
      if (attachment.end || out_of_reach || config_.budget_pressed) {
        attachment.may_be_dropped = true;
      }
    }
    std::lock_guard lock(terminal_->inner_mu);
    take_output_locked(*terminal_, stream_bytes(total_, size));
    total_ = total;
  }

  void attach() {
    if (killed_) return;
    const std::uint64_t from = pick(0, total_ + 4);
    Attachment attachment;
    attachment.id = next_id_++;
    Subscription subscription;
    {
      std::lock_guard lock(terminal_->inner_mu);
      subscription = subscribe_locked(*terminal_, attachment.id, from);
    }
    const std::uint64_t start = total_ - std::min(total_, config_.buffer);
    const std::uint64_t expected_from = from < total_ ? std::max(start, from) : total_;
    EXPECT_EQ(subscription.replay_from, expected_from) << "from " << from;
    EXPECT_EQ(subscription.lost, from < start ? start - from : 0) << "from " << from;
    attachment.next = subscription.replay_from;
    attachment.replay_end = total_;
    if (ended_) {
      attachment.end = total_;
      attachment.exit_due = exited_;
    }
    attachment.events = EventReceiver(terminal_, std::move(subscription.subscriber));
    attachments_.push_back(std::move(attachment));
  }

  /// Takes what the stream holds now (a few events at most: a reader may stall between any
  /// two) and checks each against the model.
  void read(std::optional<std::size_t> which) {
    if (!which) return;
    Attachment& attachment = attachments_[*which];
    SCOPED_TRACE(::testing::Message() << "attachment " << attachment.id);
    const auto reads = pick(1, 3);
    for (std::uint64_t i = 0; i < reads && !attachment.closed; ++i) {
      auto event = attachment.events.try_recv();
      if (!event) {
        if (event.error() == base::RecvError::kTimeout) {
          // Nothing to take only while it is live and has taken everything.
          EXPECT_FALSE(attachment.end.has_value()) << "an ended stream must say so";
          EXPECT_EQ(attachment.next, total_) << "output waits, yet nothing was given";
          return;
        }
        const bool complete =
            attachment.end && attachment.next == *attachment.end && !attachment.exit_due;
        EXPECT_TRUE(complete || attachment.may_be_dropped)
            << "ended at " << attachment.next << " of " << attachment.end.value_or(total_)
            << (attachment.exit_due ? " before its exit" : "") << " but was never out of reach";
        attachment.closed = true;
        return;
      }
      if (auto* exit = std::get_if<proto::TermExit>(&*event)) {
        EXPECT_TRUE(attachment.exit_due) << "an exit it was not due";
        EXPECT_EQ(attachment.next, attachment.end.value_or(0)) << "the exit came before output";
        EXPECT_EQ(exit->exit_code, 7);
        attachment.exit_due = false;
        continue;
      }
      const auto& piece = std::get<proto::TermOutput>(*event);
      ASSERT_EQ(piece.offset, attachment.next) << "a gap or a repeat";
      ASSERT_FALSE(piece.data.empty());
      ASSERT_LE(piece.data.size(), kOutputEventBytes);
      ASSERT_LE(piece.offset + piece.data.size(), attachment.end.value_or(total_));
      ASSERT_EQ(piece.data, stream_bytes(piece.offset, piece.data.size()))
          << "bytes from elsewhere in the stream at " << piece.offset;
      EXPECT_EQ(piece.replay, piece.offset < attachment.replay_end);
      attachment.next += piece.data.size();
    }
  }

  void detach(std::optional<std::size_t> which) {
    if (!which) return;
    Attachment& attachment = attachments_[*which];
    std::lock_guard lock(terminal_->inner_mu);
    remove_subscriber(terminal_->inner.subscribers, attachment.id, total_);
    if (!attachment.end) attachment.end = total_;
  }

  void close_abruptly(std::optional<std::size_t> which) {
    if (!which) return;
    attachments_[*which].events.reset();
    attachments_[*which].closed = true;
  }

  /// Other clients take a share of the budget, or give theirs back.
  void press_budget() {
    if (!config_.budget_pressed) return;
    if (outside_ != 0 && chance(50)) {
      budget_->give_back(outside_);
      outside_ = 0;
      return;
    }
    const std::size_t more = pick(1, config_.budget);
    if (budget_->try_take(more)) outside_ += more;
  }

  void exit() {
    if (ended_) return;
    ended_ = exited_ = true;
    std::lock_guard lock(terminal_->inner_mu);
    TerminalInner& inner = terminal_->inner;
    inner.exit = proto::TermExit{.term_id = "t_model", .exit_code = 7, .signal = ""};
    end_all(inner.exit);
  }

  void kill() {
    if (ended_) return;
    ended_ = killed_ = true;
    std::lock_guard lock(terminal_->inner_mu);
    terminal_->inner.removed = true;
    end_all(std::nullopt);
  }

  /// The caller holds the inner lock.
  void end_all(const std::optional<proto::TermExit>& exit) {
    end_subscribers(terminal_->inner.subscribers, total_, exit);
    for (auto& attachment : attachments_) {
      if (attachment.end) continue;
      attachment.end = total_;
      attachment.exit_due = exit.has_value();
    }
  }

  const ModelConfig& config_;
  std::mt19937 random_;
  std::shared_ptr<base::ByteBudget> budget_;
  std::shared_ptr<Terminal> terminal_;
  std::vector<Attachment> attachments_;
  std::uint64_t total_ = 0;
  std::uint64_t next_id_ = 1;
  std::size_t outside_ = 0;  // budget held by other clients
  bool ended_ = false;
  bool exited_ = false;
  bool killed_ = false;
};

TEST(AttachmentModel, EveryStreamIsGaplessOrEndsAsDropped) {
  for (const ModelConfig& config : kConfigs) {
    for (std::uint32_t seed = 1; seed <= config.seeds; ++seed) {
      SCOPED_TRACE(::testing::Message() << config.name << ", seed " << seed);
      ModelRun run(config, seed);
      for (int step = 0; step < config.steps && !::testing::Test::HasFailure(); ++step) {
        run.step();
      }
      run.finish();
      if (::testing::Test::HasFailure()) return;  // the first failing seed says enough
    }
  }
}

}  // namespace
}  // namespace kiv::pty
