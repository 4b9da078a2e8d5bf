#pragma once
// The way out of one connection: its bounded queue, its writer thread and the frame bytes.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "base/src/queue.hpp"
#include "demon/src/threads.hpp"
#include "platform/src/local_socket.hpp"
#include "proto/src/messages.hpp"

namespace kiv::demon {

/// The most frames a connection keeps queued for its writer.
inline constexpr std::size_t kOutgoingFrames = 1024;
/// The most bytes of encoded frames a connection keeps queued, unless told otherwise.
inline constexpr std::size_t kOutgoingBytes = 1024 * 1024;

/// The bytes that carry `frame` on the stream. An error answer too large for a frame is cut
/// short; an answer that cannot be encoded becomes an "internal" error answer. Gives nothing
/// for any other frame that does not fit.
std::optional<std::string> frame_bytes(const proto::DaemonFrame& frame);

/// Everything a connection sends goes through here: a bounded queue drained by the writer
/// thread, and a direct path for the handler's answers that writes at once when no queued
/// frame is still unwritten (saving a hand-over between threads on every call). Frames never
/// interleave and never overtake: every write holds one lock, and a direct write is only
/// made when everything queued before it is out. A failed write ends the stream, so that
/// neither side is left waiting on silence, and every later frame is refused. The queue is
/// bounded in frames and in bytes, so a client that does not read holds little memory.
class Outgoing {
 public:
  /// Starts the writer thread with `threads`; when that fails, only direct writes work
  /// (enough to tell the client why) and start_error says why.
  explicit Outgoing(std::shared_ptr<platform::LocalStream> stream,
                    std::size_t byte_budget = kOutgoingBytes,
                    const ThreadStarter& threads = ThreadStarter());
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
  ~Outgoing() { finish(); }

  /// The reason the writer thread could not be started; empty when it runs.
  const std::string& start_error() const { return start_error_; }

  /// Queues `frame` for the writer, waiting while the queue is full (in frames or bytes);
  /// false once the writer has ended or `stop` is requested.
  bool queue(proto::DaemonFrame frame, std::stop_token stop);

  /// Writes `frame` at once when nothing queued is still unwritten, else queues it.
  bool send(proto::DaemonFrame frame, std::stop_token stop);

  /// Takes no further frame: the writer writes what is queued, then ends; waits for it.
  /// Call it once nobody else queues any more.
  void finish();

 private:
  void connection_writer(base::Receiver<std::string> frames);
  /// Writes one encoded frame (empty: one that could not be encoded); the caller holds
  /// write_mu_. False when the stream has failed.
  bool write_locked(const std::string& bytes);
  /// Marks the stream failed and ends it; every waiting producer gives up.
  void fail_locked();
  /// Waits until `size` more bytes may be queued; false when the stream failed or `stop`.
  bool reserve_bytes(std::size_t size, std::stop_token stop);
  void release_bytes(std::size_t size);

  std::shared_ptr<platform::LocalStream> stream_;
  const std::size_t byte_budget_;
  std::string start_error_;
  base::Sender<std::string> sender_;
  std::mutex write_mu_;  // held for every write to the stream
  std::atomic<bool> failed_{false};  // a write failed: nothing more goes out
  /// Frames queued and not yet written; a frame that is never written keeps it above 0.
  std::atomic<std::size_t> unwritten_{0};
  std::mutex bytes_mu_;
  std::condition_variable_any bytes_freed_;  // queued bytes went out, or the stream failed
  std::size_t queued_bytes_ = 0;             // guarded by bytes_mu_
  std::jthread writer_;
};

}  // namespace kiv::demon
