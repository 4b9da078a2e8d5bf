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
    replacement.answer = demon_error("internal", "the answer cannot be encoded: " +
                                                     bytes.error().text());
  }
  auto retry = ipc::encode_daemon_frame(replacement);
  if (!retry) return std::nullopt;
  return std::move(*retry);
}

Outgoing::Outgoing(std::shared_ptr<platform::LocalStream> stream) : stream_(std::move(stream)) {
  auto [tx, rx] = base::make_queue<proto::DaemonFrame>(kOutgoingFrames);
  sender_ = std::move(tx);
  writer_ = std::jthread([this, rx = std::move(rx)]() mutable { connection_writer(std::move(rx)); });
}

bool Outgoing::queue(proto::DaemonFrame frame, std::stop_token stop) {
  if (failed_) return false;
  unwritten_.fetch_add(1);
  if (sender_.send(std::move(frame), stop)) return true;
  unwritten_.fetch_sub(1);
  return false;
}

bool Outgoing::send(proto::DaemonFrame frame, std::stop_token stop) {
  {
    std::lock_guard lock(write_mu_);
    if (failed_) return false;
    if (unwritten_.load() == 0) return write_locked(frame);
  }
  return queue(std::move(frame), stop);
}

void Outgoing::finish() {
  sender_.reset();
  if (writer_.joinable()) writer_.join();
}

bool Outgoing::write_locked(const proto::DaemonFrame& frame) {
  auto bytes = frame_bytes(frame);
  if (bytes && stream_->write_all(*bytes)) return true;
  failed_ = true;
  stream_->shutdown();
  return false;
}

void Outgoing::connection_writer(base::Receiver<proto::DaemonFrame> frames) {
  for (;;) {
    auto frame = frames.recv();
    if (!frame) return;  // every sender is gone and the queue is drained
    std::lock_guard lock(write_mu_);
    bool written = !failed_ && write_locked(*frame);
    unwritten_.fetch_sub(1);
    if (!written) break;
  }
  frames.reset();  // later frames are refused at once instead of piling up
}

}  // namespace kiv::demon
