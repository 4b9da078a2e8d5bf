#include "pty/src/terminal.hpp"

#include <algorithm>
#include <mutex>

namespace kiv::pty {

TerminalInner::TerminalInner(std::uint64_t buffer_limit)
    : buffer(static_cast<std::size_t>(buffer_limit)) {}

namespace {

/// How far past the buffer's new start a piece saved for lagging subscribers reaches (output
/// the buffer still holds): a program that writes a byte at a time then costs a piece, and
/// an allocation, per 16 KiB rather than per byte.
constexpr std::uint64_t kSaveAheadBytes = 16 * 1024;

/// The output from offset `from` to `until`, where the buffer holds what came before `bytes`
/// and `bytes` follow it: output larger than the buffer passes through without ever being
/// held, and what is saved of it comes from `bytes` themselves.
std::string output_between(const TerminalInner& inner, std::string_view bytes, std::uint64_t from,
                           std::uint64_t until) {
  std::string out;
  out.reserve(static_cast<std::size_t>(until - from));
  if (from < inner.total) {
    out = inner.buffer.copy_from(static_cast<std::size_t>(from - inner.buffer_start()),
                                 static_cast<std::size_t>(std::min(until, inner.total) - from));
  }
  if (until > inner.total) {
    const std::uint64_t skip = from > inner.total ? from - inner.total : 0;
    out.append(bytes.substr(static_cast<std::size_t>(skip),
                            static_cast<std::size_t>(until - inner.total - skip)));
  }
  return out;
}

/// The output from `from` to `until` as one saved piece, counted in the terminal's budget;
/// none when the budget has no room for it.
std::shared_ptr<const SavedOutput> save_output(Terminal& terminal, std::string_view bytes,
                                               std::uint64_t from, std::uint64_t until) {
  const std::uint64_t size = until - from;
  const auto& budget = terminal.client_memory;
  if (budget && !budget->try_take(size)) return nullptr;
  try {
    return std::make_shared<const SavedOutput>(
        from, output_between(terminal.inner, bytes, from, until), budget);
  } catch (...) {
    if (budget) budget->give_back(size);
    throw;
  }
}

/// Before `bytes` go into the buffer and it lets go of everything before `start_after`: keeps
/// the subscribers behind that within reach (lag_room past the buffer, or their replay),
/// saving for them what they have not taken, and drops the others. Everything that can fail
/// comes before anything changes, so a failure leaves every subscriber as it was.
void save_for_subscribers_locked(Terminal& terminal, std::string_view bytes,
                                 std::uint64_t start_after) {
  TerminalInner& inner = terminal.inner;
  const std::uint64_t start = inner.buffer_start();
  const std::uint64_t reach = start_after - std::min(start_after, terminal.lag_room);
  auto kept = [&](const Subscriber& subscriber) {
    return subscriber.next >= start_after ||
           std::max(subscriber.next, subscriber.replay_end) >= reach;
  };
  auto short_of_saved = [&](const Subscriber& subscriber) {
    return subscriber.saved_until() < start_after;
  };
  std::uint64_t from = start_after;
  for (const auto& subscriber : inner.subscribers) {
    if (kept(*subscriber) && short_of_saved(*subscriber)) {
      from = std::min(from, std::max(subscriber->saved_until(), start));
    }
  }
  if (from < start_after) {
    const std::uint64_t until = std::min(inner.total + bytes.size(), start_after + kSaveAheadBytes);
    if (auto saved = save_output(terminal, bytes, from, until)) {
      for (const auto& subscriber : inner.subscribers) {
        if (kept(*subscriber) && short_of_saved(*subscriber)) subscriber->saved.push_back(saved);
      }
    }
  }
  // Out of reach, or the budget had no room: its stream ends at the gap.
  std::erase_if(inner.subscribers, [&](const std::shared_ptr<Subscriber>& subscriber) {
    if (kept(*subscriber) && !short_of_saved(*subscriber)) return false;
    subscriber->saved.clear();
    return true;
  });
}

}  // namespace

void take_output_locked(Terminal& terminal, std::string_view bytes) {
  TerminalInner& inner = terminal.inner;
  const std::uint64_t total = inner.total + bytes.size();
  const std::uint64_t start_after = total - std::min<std::uint64_t>(total, inner.buffer.limit());
  if (start_after > inner.buffer_start() && !inner.subscribers.empty()) {
    save_for_subscribers_locked(terminal, bytes, start_after);
  }
  inner.buffer.append(bytes);  // as it was, should it fail
  inner.total = total;
}

Subscription subscribe_locked(Terminal& terminal, std::uint64_t id, std::uint64_t from) {
  TerminalInner& inner = terminal.inner;
  const std::uint64_t start = inner.buffer_start();
  Subscription subscription{.subscriber = std::make_shared<Subscriber>(),
                            .replay_from = inner.total};
  if (from < inner.total) {
    subscription.replay_from = std::max(start, from);
    subscription.lost = from < start ? start - from : 0;
  }
  // The replay is what the buffer holds from replay_from on; it is taken from the buffer as
  // the attachment is read, like the live output after it.
  Subscriber& subscriber = *subscription.subscriber;
  subscriber.id = id;
  subscriber.next = subscription.replay_from;
  subscriber.replay_end = inner.total;
  if (inner.exit) {
    subscriber.end = inner.total;
    subscriber.exit = inner.exit;
  } else {
    inner.subscribers.push_back(subscription.subscriber);
  }
  return subscription;
}

bool term_has_exited(Terminal& terminal) {
  std::lock_guard lock(terminal.inner_mu);
  return terminal.inner.exit.has_value();
}

proto::TermInfo snapshot_term(Terminal& terminal) {
  std::lock_guard lock(terminal.inner_mu);
  return snapshot_term_locked(terminal);
}

proto::TermInfo snapshot_term_locked(Terminal& terminal) {
  const TerminalInner& inner = terminal.inner;
  return proto::TermInfo{
      .id = terminal.id,
      .title = terminal.title,
      .argv = terminal.argv,
      .cwd = terminal.cwd,
      .size = proto::TermSize{.cols = inner.cols, .rows = inner.rows},
      .state = inner.exit ? proto::TermState::kExited : proto::TermState::kRunning,
      .exit_code = inner.exit ? inner.exit->exit_code : 0,
      .created_at = terminal.created_at,
      .last_output_at = inner.last_output_at,
      .attached = static_cast<std::uint32_t>(inner.subscribers.size()),
      .output_end = inner.total,
      .buffer_start = inner.buffer_start(),
      .pid = terminal.pid,
  };
}

void Terminal::release_master() {
  std::shared_ptr<Console> released;
  {
    std::lock_guard lock(master_mu);
    released = std::move(master);
    if (released) released->end_session();
  }
}

void Terminal::close_input() {
  std::lock_guard lock(input_mu);
  input.reset();
}

}  // namespace kiv::pty
