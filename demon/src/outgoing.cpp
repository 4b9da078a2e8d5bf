#include "demon/src/outgoing.hpp"

#include <utility>
#include <variant>

#include "demon/src/wire_errors.hpp"
#include "ipc/src/frames.hpp"

namespace kiv::demon {

std::optional<std::string> frame_bytes(const proto::DaemonFrame& frame) {
  auto bytes = ipc::encode_daemon_frame(frame);
  if (bytes) return std::move(*bytes);
  proto::DaemonFrame replacement{.id = frame.id, .end = frame.end, .answer = {}};
  if (bytes.error().kind == ipc::FrameError::Kind::kTooLarge) {
    auto* error = std::get_if<proto::WireError>(&frame.answer);
    if (!error) return std::nullopt;
    replacement.answer = truncate_for_frame(*error);
  } else {
    replacement.answer = demon_error(base::ErrorCode::kInternal,
                                     "the answer cannot be encoded: " + bytes.error().text());
  }
  auto retry = ipc::encode_daemon_frame(replacement);
  if (!retry) return std::nullopt;
  return std::move(*retry);
}

Outgoing::Outgoing(std::shared_ptr<platform::LocalStream> stream, std::size_t byte_budget,
                   const ThreadStarter& threads)
    : stream_(std::move(stream)), byte_budget_(byte_budget) {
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

bool Outgoing::queue(proto::DaemonFrame frame, std::stop_token stop) {
  if (failed_ || !sender_) return false;
  // Encoded here, so that the bytes can be counted; a frame that cannot be encoded travels
  // as an empty text and ends the stream when its turn comes, after the frames before it.
  std::string bytes = frame_bytes(frame).value_or(std::string());
  const std::size_t size = bytes.size();
  unwritten_.fetch_add(1);
  if (reserve_bytes(size, stop)) {
    if (sender_.send(std::move(bytes), stop)) return true;
    release_bytes(size);
  }
  unwritten_.fetch_sub(1);
  return false;
}

bool Outgoing::send(proto::DaemonFrame frame, std::stop_token stop) {
  {
    std::lock_guard lock(write_mu_);
    if (failed_) return false;
    if (unwritten_.load() == 0) return write_locked(frame_bytes(frame).value_or(std::string()));
  }
  return queue(std::move(frame), stop);
}

void Outgoing::finish() {
  sender_.reset();
  if (writer_.joinable()) writer_.join();
}

bool Outgoing::reserve_bytes(std::size_t size, std::stop_token stop) {
  std::unique_lock lock(bytes_mu_);
  // A frame larger than the whole budget still goes out, alone.
  bool room = bytes_freed_.wait(lock, stop, [&] {
    return failed_ || queued_bytes_ == 0 || queued_bytes_ + size <= byte_budget_;
  });
  if (!room || failed_) return false;
  queued_bytes_ += size;
  return true;
}

void Outgoing::release_bytes(std::size_t size) {
  {
    std::lock_guard lock(bytes_mu_);
    queued_bytes_ -= size;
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
  for (;;) {
    auto bytes = frames.recv();
    if (!bytes) return;  // every sender is gone and the queue is drained
    std::lock_guard lock(write_mu_);
    bool written = !failed_ && write_locked(*bytes);
    release_bytes(bytes->size());
    unwritten_.fetch_sub(1);
    if (!written) break;
  }
  frames.reset();  // later frames are refused at once instead of piling up
}

}  // namespace kiv::demon
