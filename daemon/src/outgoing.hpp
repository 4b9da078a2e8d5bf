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
#include <vector>

#include "base/src/queue.hpp"
#include "daemon/src/client_memory.hpp"
#include "daemon/src/threads.hpp"
#include "platform/src/local_socket.hpp"
#include "proto/src/messages.hpp"

namespace kiv::daemon {

/// The most frames a connection keeps queued for its writer.
inline constexpr std::size_t kOutgoingFrames = 1024;
/// The most bytes of encoded frames a connection keeps queued, unless told otherwise.
inline constexpr std::size_t kOutgoingBytes = 1024 * 1024;

/// Writes the bytes that carry `frame` on the stream into `out`, replacing its content. An
/// error answer too large for a frame is cut short; an answer that cannot be encoded becomes
/// an "internal" error answer. False, with `out` empty, for any other frame that does not fit.
bool frame_bytes(const proto::DaemonFrame& frame, std::string& out);
/// The same bytes in a string of their own; nothing when the frame does not fit.
std::optional<std::string> frame_bytes(const proto::DaemonFrame& frame);

/// Whether a frame was queued.
enum class Queued {
  kYes,
  /// It is larger than the connection's allowance and the daemon's budget for its clients
  /// has no room for it: nothing was queued.
  kOverBudget,
  /// The writer has ended, or the stop was requested.
  kNo,
};

/// Everything a connection sends goes through here: a bounded queue drained by the writer
/// thread, and a direct path for the handler's answers that writes at once when no queued
/// frame is still unwritten (saving a hand-over between threads on every call). Frames never
/// interleave and never overtake: every write holds one lock, and a direct write is only
/// made when everything queued before it is out. A failed write ends the stream, so that
/// neither side is left waiting on silence, and every later frame is refused.
///
/// Memory: the queue is bounded in frames and in bytes, so a client that does not read holds
/// little; every byte a connection holds (frames not yet written, the buffers kept for the
/// next ones) is counted in the daemon's budget for its clients. Frames are encoded into
/// buffers that are used again, so a stream in full flow allocates nothing for its frames.
class Outgoing {
 public:
  /// Starts the writer thread with `threads`; when that fails, only direct writes work
  /// (enough to tell the client why) and start_error says why.
  Outgoing(std::shared_ptr<platform::LocalStream> stream, base::ByteBudget& memory,
           std::size_t byte_budget = kOutgoingBytes,
           const ThreadStarter& threads = ThreadStarter());
  Outgoing(const Outgoing&) = delete;
  Outgoing& operator=(const Outgoing&) = delete;
  ~Outgoing();

  /// The reason the writer thread could not be started; empty when it runs.
  const std::string& start_error() const { return start_error_; }

  /// Queues `frame` for the writer, waiting while this connection's queue is full (in frames
  /// or bytes), or while its allowance is used up and the frame fits in it. The small frame
  /// that ends a stream (`end`) is let in past the budget.
  Queued queue(const proto::DaemonFrame& frame, std::stop_token stop);

  /// Writes `frame` at once when nothing queued is still unwritten, else queues it. An answer
  /// that the daemon's budget has no room for goes out as an "unavailable" error answer.
  /// False once nothing can go out any more.
  bool send(proto::DaemonFrame frame, std::stop_token stop);

  /// Takes no further frame: the writer writes what is queued, then ends; waits for it.
  /// Call it once nobody else queues any more.
  void finish();

  /// Held by an attachment's pump while its stream runs: meanwhile the connection keeps a few
  /// buffers as large as an output frame for the next frames, instead of one small one.
  class Streaming {
   public:
    explicit Streaming(Outgoing& out);
    Streaming(const Streaming&) = delete;
    Streaming& operator=(const Streaming&) = delete;
    ~Streaming();

   private:
    Outgoing& out_;
  };

 private:
  void connection_writer(base::Receiver<std::string> frames);
  /// Writes one encoded frame (empty: one that could not be encoded); the caller holds
  /// write_mu_. False when the stream has failed.
  bool write_locked(const std::string& bytes);
  /// Marks the stream failed and ends it; every waiting producer gives up.
  void fail_locked();
  /// Counts `bytes` of this connection as held, from its allowance or the daemon's budget;
  /// false when neither has room. The caller holds bytes_mu_.
  bool take_memory_locked(std::size_t bytes);
  /// Counts `bytes` held whatever the budget says; for a short refusal within the allowance.
  void count_memory_locked(std::size_t bytes);
  void give_back_memory_locked(std::size_t bytes);
  /// `frame` encoded into a buffer kept from an earlier frame, or a new one.
  std::string encode(const proto::DaemonFrame& frame);
  /// queue() once the frame is encoded.
  Queued queue_encoded(std::string bytes, bool ends_stream, std::stop_token stop);
  /// A buffer for the next frame: one kept from an earlier frame, or a new one.
  std::string take_buffer();
  /// Keeps `buffer` (its room not counted) for a later frame, counting its room, when it is
  /// small enough and there is a place for it or a smaller one to give up; else leaves it.
  /// The caller holds bytes_mu_.
  void keep_locked(std::string& buffer);
  /// keep_locked() taking the lock; a buffer not kept is freed.
  void keep_buffer(std::string buffer);
  /// Back to the one small buffer kept between answers, once no stream runs and nothing
  /// waits for the writer; the caller holds bytes_mu_.
  void trim_spares_locked();
  /// Waits until `bytes` more (an encoded frame) may wait for the writer, and counts them
  /// held. kOverBudget when the frame is larger than the allowance and the budget has no
  /// room for it; a small frame that ends a stream is counted past the budget.
  Queued reserve(std::size_t bytes, bool ends_stream, std::stop_token stop);
  /// Undoes reserve() for a frame that was not queued after all.
  void release(std::size_t bytes);
  /// Undoes reserve() once the writer has written the frame, keeping its buffer for a later
  /// frame when it may.
  void frame_written(std::string buffer);

  std::shared_ptr<platform::LocalStream> stream_;
  base::ByteBudget& memory_;
  const std::size_t byte_budget_;
  std::string start_error_;
  base::Sender<std::string> sender_;
  std::mutex write_mu_;              // held for every write to the stream
  std::atomic<bool> failed_{false};  // a write failed: nothing more goes out
  /// Frames queued and not yet written; a frame that is never written keeps it above 0.
  std::atomic<std::size_t> unwritten_{0};
  std::mutex bytes_mu_;
  std::condition_variable_any bytes_freed_;  // queued bytes went out, or the stream failed
  std::size_t queued_bytes_ = 0;  // encoded frames waiting for the writer; guarded by bytes_mu_
  std::size_t held_ = 0;          // all this connection counts in memory_; guarded by bytes_mu_
  /// Buffers kept for the next frames, their room counted in held_; guarded by bytes_mu_.
  std::vector<std::string> spares_;
  std::size_t streams_ = 0;  // pumps streaming; guarded by bytes_mu_
  std::jthread writer_;
};

}  // namespace kiv::daemon
