#include "daemon/src/outgoing.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/src/contained.hpp"
#include "daemon/src/log_line.hpp"
#include "daemon/src/wire_errors.hpp"
#include "ipc/src/frames.hpp"

namespace kiv::daemon {
namespace {

/// The buffers a connection keeps for its next frames: one that an answer of a few KiB grows;
/// while a stream runs, a few that output frames grow (49,152 bytes of output take 65,536 in
/// base64), enough for the frames encoded while the writer writes others.
constexpr std::size_t kKeptAnswerBuffer = 16 * 1024;
constexpr std::size_t kKeptStreamBuffer = 128 * 1024;
constexpr std::size_t kKeptStreamBuffers = 4;

/// The room a frame of terminal output takes once encoded: its data in base64 and at most
/// this much around it (the widest id and offset, an escaped terminal id).
std::size_t output_frame_room(const proto::TermOutput& output) {
  constexpr std::size_t kAround = 160;
  return (output.data.size() + 2) / 3 * 4 + 6 * output.term_id.size() + kAround;
}

/// Room for `frame` made before it is encoded, so that a frame of output, by far the most
/// common large one, gets a buffer of its size instead of one grown to twice its size.
void make_room(const proto::DaemonFrame& frame, std::string& buffer) {
  const auto* attach = std::get_if<proto::TermAttachResponse>(&frame.answer);
  const auto* output = attach ? std::get_if<proto::TermOutput>(&attach->event) : nullptr;
  if (output) buffer.reserve(output_frame_room(*output));
}

}  // namespace

bool frame_bytes(const proto::DaemonFrame& frame, std::string& out) {
  auto encoded = ipc::encode_daemon_frame(frame, out);
  if (encoded) return true;
  proto::DaemonFrame replacement{.id = frame.id, .end = frame.end, .answer = {}};
  if (encoded.error().kind == ipc::FrameError::Kind::kTooLarge) {
    auto* error = std::get_if<proto::WireError>(&frame.answer);
    if (!error) return false;
    replacement.answer = truncate_for_frame(*error);
  } else {
    replacement.answer = daemon_error(base::ErrorCode::kInternal,
                                      "the answer cannot be encoded: " + encoded.error().text());
  }
  return ipc::encode_daemon_frame(replacement, out).has_value();
}

std::optional<std::string> frame_bytes(const proto::DaemonFrame& frame) {
  std::string out;
  if (!frame_bytes(frame, out)) return std::nullopt;
  return out;
}

Outgoing::Outgoing(std::shared_ptr<platform::LocalStream> stream, base::ByteBudget& memory,
                   std::size_t byte_budget, const ThreadStarter& threads)
    : stream_(std::move(stream)), memory_(memory), byte_budget_(byte_budget) {
  spares_.reserve(kKeptStreamBuffers);
  auto [tx, rx] = base::make_queue<std::string>(kOutgoingFrames);
  auto writer = threads.start(
      [this](base::Receiver<std::string> frames) { connection_writer(std::move(frames)); },
      std::move(rx));
  if (!writer) {
    start_error_ = std::move(writer.error());
    return;  // no sender: queue() refuses, direct writes still go out
  }
  sender_ = std::move(tx);
  writer_ = std::move(*writer);
}

Outgoing::~Outgoing() {
  finish();
  std::lock_guard lock(bytes_mu_);
  give_back_memory_locked(held_);  // the kept buffers: all that is left once the writer is done
}

std::string Outgoing::encode(const proto::DaemonFrame& frame) {
  std::string bytes = take_buffer();
  make_room(frame, bytes);
  (void)frame_bytes(frame, bytes);
  return bytes;
}

Queued Outgoing::queue(const proto::DaemonFrame& frame, std::stop_token stop) {
  if (failed_ || !sender_) return Queued::kNo;
  return queue_encoded(encode(frame), frame.end, stop);
}

Queued Outgoing::queue_encoded(std::string bytes, bool ends_stream, std::stop_token stop) {
  // Encoded before it waits, so that the bytes can be counted; a frame that cannot be encoded
  // travels as an empty text and ends the stream when its turn comes, after the frames
  // before it.
  const std::size_t size = bytes.capacity();
  unwritten_.fetch_add(1);
  Queued queued = reserve(size, ends_stream, stop);
  if (queued == Queued::kYes) {
    if (sender_.send(std::move(bytes), stop)) return Queued::kYes;
    release(size);
    queued = Queued::kNo;
  }
  unwritten_.fetch_sub(1);
  keep_buffer(std::move(bytes));
  return queued;
}

bool Outgoing::send(proto::DaemonFrame frame, std::stop_token stop) {
  auto over_budget = [&, id = frame.id, end = frame.end] {
    return proto::DaemonFrame{
        .id = id,
        .end = end,
        .answer = daemon_error(base::ErrorCode::kUnavailable, memory_spent_message(memory_),
                               kMemorySpentHint)};
  };
  {
    std::lock_guard lock(write_mu_);
    if (failed_) return false;
    if (unwritten_.load() == 0) {
      std::string bytes = take_buffer();
      (void)frame_bytes(frame, bytes);
      bool counted = false;
      {
        std::lock_guard bytes_lock(bytes_mu_);
        counted = take_memory_locked(bytes.capacity());
      }
      if (!counted) {
        // Nothing of this connection waits, so the short refusal is within its allowance.
        (void)frame_bytes(over_budget(), bytes);
        std::lock_guard bytes_lock(bytes_mu_);
        count_memory_locked(bytes.capacity());
      }
      const bool written = write_locked(bytes);
      {
        std::lock_guard bytes_lock(bytes_mu_);
        give_back_memory_locked(bytes.capacity());
      }
      keep_buffer(std::move(bytes));
      return written;
    }
  }
  if (failed_ || !sender_) return false;
  std::string bytes = encode(frame);
  const bool ends_stream = frame.end;
  frame = {};  // only its encoding waits for room
  Queued queued = queue_encoded(std::move(bytes), ends_stream, stop);
  if (queued == Queued::kOverBudget) queued = queue(over_budget(), stop);
  return queued == Queued::kYes;
}

void Outgoing::finish() {
  sender_.reset();
  if (writer_.joinable()) writer_.join();
}

Outgoing::Streaming::Streaming(Outgoing& out) : out_(out) {
  std::lock_guard lock(out_.bytes_mu_);
  ++out_.streams_;
}

Outgoing::Streaming::~Streaming() {
  std::lock_guard lock(out_.bytes_mu_);
  --out_.streams_;
  out_.trim_spares_locked();
}

void Outgoing::trim_spares_locked() {
  // While frames wait for a client that does not read, what was kept for them stays counted.
  if (streams_ != 0 || queued_bytes_ != 0) return;
  while (!spares_.empty() &&
         (spares_.size() > 1 || spares_.back().capacity() > kKeptAnswerBuffer)) {
    give_back_memory_locked(spares_.back().capacity());
    spares_.pop_back();
  }
}

bool Outgoing::take_memory_locked(std::size_t bytes) {
  if (held_ + bytes <= kConnectionAllowance) {
    memory_.take(bytes);
  } else if (!memory_.try_take(bytes)) {
    return false;
  }
  held_ += bytes;
  return true;
}

void Outgoing::count_memory_locked(std::size_t bytes) {
  memory_.take(bytes);
  held_ += bytes;
}

void Outgoing::give_back_memory_locked(std::size_t bytes) {
  held_ -= bytes;
  memory_.give_back(bytes);
}

std::string Outgoing::take_buffer() {
  std::lock_guard lock(bytes_mu_);
  if (spares_.empty()) return {};
  // The largest, so that the frame is least likely to need more room.
  auto largest = std::ranges::max_element(
      spares_, {}, [](const std::string& spare) { return spare.capacity(); });
  std::string buffer = std::move(*largest);
  spares_.erase(largest);
  give_back_memory_locked(buffer.capacity());
  return buffer;
}

void Outgoing::keep_locked(std::string& buffer) {
  const std::size_t room = buffer.capacity();
  const bool streaming = streams_ > 0;
  if (room > (streaming ? kKeptStreamBuffer : kKeptAnswerBuffer)) return;
  if (spares_.size() >= (streaming ? kKeptStreamBuffers : 1)) {
    // In place of a smaller one: frames of output vary in size, and a larger buffer is less
    // likely to need more room.
    auto smallest = std::ranges::min_element(
        spares_, {}, [](const std::string& spare) { return spare.capacity(); });
    if (smallest->capacity() >= room) return;
    give_back_memory_locked(smallest->capacity());
    spares_.erase(smallest);
  }
  if (!take_memory_locked(room)) return;
  buffer.clear();
  spares_.push_back(std::move(buffer));
}

void Outgoing::keep_buffer(std::string buffer) {
  std::lock_guard lock(bytes_mu_);
  keep_locked(buffer);  // otherwise it is freed when this returns, after the lock
}

Queued Outgoing::reserve(std::size_t bytes, bool ends_stream, std::stop_token stop) {
  std::unique_lock lock(bytes_mu_);
  // Counted first, so that a frame waiting for room in the queue is counted too.
  bool counted = false;
  // The small frame that ends a stream is let in whatever the budget says: a stream can always
  // end, and let go of its attachment, without waiting for its client to read.
  if (ends_stream && bytes <= kConnectionAllowance) {
    count_memory_locked(bytes);
    counted = true;
  }
  Queued result = Queued::kNo;
  const bool decided = bytes_freed_.wait(lock, stop, [&] {
    if (failed_) return true;
    if (!counted && !(counted = take_memory_locked(bytes))) {
      // A frame that fits in the allowance waits for this connection's writer to free it.
      if (bytes <= kConnectionAllowance) return false;
      result = Queued::kOverBudget;
      return true;
    }
    // A frame larger than the whole queue still goes out, alone.
    if (queued_bytes_ != 0 && queued_bytes_ + bytes > byte_budget_) return false;
    result = Queued::kYes;
    return true;
  });
  if (!decided || failed_ || result != Queued::kYes) {
    if (counted) give_back_memory_locked(bytes);
    return (failed_ || !decided) ? Queued::kNo : result;
  }
  queued_bytes_ += bytes;
  return result;
}

void Outgoing::release(std::size_t bytes) {
  {
    std::lock_guard lock(bytes_mu_);
    queued_bytes_ -= bytes;
    give_back_memory_locked(bytes);
  }
  bytes_freed_.notify_all();
}

void Outgoing::frame_written(std::string buffer) {
  const std::size_t room = buffer.capacity();
  {
    std::lock_guard lock(bytes_mu_);
    queued_bytes_ -= room;
    give_back_memory_locked(room);
    keep_locked(buffer);  // otherwise it is freed when this returns, after the lock
    trim_spares_locked();
  }
  bytes_freed_.notify_all();
}

void Outgoing::fail_locked() {
  {
    std::lock_guard lock(bytes_mu_);
    failed_ = true;
  }
  bytes_freed_.notify_all();
  stream_->shutdown();
}

bool Outgoing::write_locked(const std::string& bytes) {
  if (!bytes.empty() && stream_->write_all(bytes)) return true;
  fail_locked();
  return false;
}

void Outgoing::connection_writer(base::Receiver<std::string> frames) {
  // After a failed write the frames still queued are only counted out: the stream is over,
  // and queue() refuses further ones.
  auto write_all = [&] {
    while (auto bytes = frames.recv()) {
      {
        std::lock_guard lock(write_mu_);
        if (!failed_) (void)write_locked(*bytes);
        unwritten_.fetch_sub(1);
      }
      frame_written(std::move(*bytes));
    }
  };
  // A fault here ends the stream as a failed write does: the connection then closes.
  base::run_contained(write_all, [this](std::string_view what) {
    log_connection_fault(what);
    std::lock_guard lock(write_mu_);
    fail_locked();
  });
}

}  // namespace kiv::daemon
