#include "daemon/src/connection.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/src/contained.hpp"
#include "daemon/src/attach_pump.hpp"
#include "daemon/src/calls.hpp"
#include "daemon/src/grants.hpp"
#include "daemon/src/hello.hpp"
#include "daemon/src/log_line.hpp"
#include "daemon/src/outgoing.hpp"
#include "daemon/src/wire_errors.hpp"
#include "ipc/src/frames.hpp"

#include <fmt/format.h>

namespace kiv::daemon {
namespace {

/// A live attachment of this connection.
struct AttachmentRecord {
  std::string term_id;
  std::uint64_t subscriber_id = 0;
  std::jthread pump;
  /// Set by the pump when it queues the frame that ends its stream: the attachment no longer
  /// counts against the connection's limit.
  std::shared_ptr<std::atomic<bool>> finishing = std::make_shared<std::atomic<bool>>(false);
  /// Set by the pump when its stream has ended; the record is then reaped.
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

/// "10 s", or "300 ms" for a limit that is not whole seconds.
std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

/// Why the frame loop goes on or ends.
enum class Next { kRead, kClose };

/// The state of one connection, owned by its handler thread.
class Connection {
 public:
  Connection(std::shared_ptr<platform::LocalStream> stream, std::shared_ptr<Daemon> daemon)
      : stream_(std::move(stream)),
        daemon_(std::move(daemon)),
        hello_deadline_(std::chrono::steady_clock::now() + daemon_->limits.hello_timeout),
        reader_([this](std::span<char> buf) { return read_some(buf); }),
        out_(stream_, *daemon_->client_memory, daemon_->limits.outgoing_bytes, daemon_->threads) {}

  void run(std::stop_token stop) {
    if (!out_.start_error().empty()) {
      log_thread_start_failed(*daemon_, "connection", out_.start_error());
      answer(0,
             daemon_error(
                 base::ErrorCode::kUnavailable,
                 "the daemon cannot start a thread for this connection: " + out_.start_error(),
                 "try again later"),
             stop);
      close();
      return;
    }
    // A stop while the loop runs ends the stream, which ends a blocked read. Once the loop
    // is over the stream stays open, so the writer can still send what is queued (the answer
    // to a shutdown call above all).
    std::stop_callback end_reading(stop, [this] {
      std::lock_guard lock(phase_mu_);
      if (!loop_done_) stream_->shutdown();
    });
    // A fault while serving a frame ends this connection alone, cleaned up as any other.
    base::run_contained([&] { read_frames(stop); }, log_connection_fault);
    {
      std::lock_guard lock(phase_mu_);
      loop_done_ = true;
    }
    close();
  }

 private:
  void read_frames(std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto frame = ipc::read_frame<proto::ClientFrame>(reader_);
      if (!frame) {
        answer(0,
               hello_timed_out_
                   ? hello_timeout_error()
                   : daemon_error(base::ErrorCode::kInvalidArgument, frame.error().text),
               stop);
        return;
      }
      if (!*frame) return;  // the client ended at a frame boundary
      if (on_frame(std::move(**frame), stop) == Next::kClose) return;
    }
  }

  /// Reads from the client; until the hello has succeeded, only up to the hello deadline,
  /// so that a client that never says it cannot hold a connection and its threads.
  std::expected<std::size_t, ipc::IoError> read_some(std::span<char> buf) {
    auto n = session_ ? stream_->read(buf) : stream_->read_until(buf, hello_deadline_);
    if (!n) {
      hello_timed_out_ = n.error().is(platform::OsErrorKind::kTimedOut);
      return std::unexpected(ipc::IoError::from_os(n.error()));
    }
    return *n;
  }

  proto::WireError hello_timeout_error() const {
    return daemon_error(base::ErrorCode::kUnauthenticated,
                        fmt::format("no hello within {}: the connection is closed",
                                    duration_text(daemon_->limits.hello_timeout)),
                        "say hello first, at once after connecting");
  }

  Next on_frame(proto::ClientFrame frame, std::stop_token stop) {
    reap_ended_attachments();
    return std::visit([&](auto& call) { return on_call(frame.id, std::move(call), stop); },
                      frame.call);
  }

  Next on_call(std::uint64_t id, std::monostate, std::stop_token stop) {
    answer(id, daemon_error(base::ErrorCode::kInvalidArgument, "frame without a call"), stop);
    return Next::kRead;
  }

  Next on_call(std::uint64_t id, proto::HelloRequest request, std::stop_token stop) {
    if (session_) {
      return reply(id,
                   daemon_error(base::ErrorCode::kFailedPrecondition,
                                "hello was already said on this connection"),
                   stop);
    }
    auto admitted = hello(*daemon_, request);
    if (!admitted) {
      answer(id, std::move(admitted.error()), stop);
      return Next::kClose;
    }
    session_ = std::move(admitted->session);
    answer(id, std::move(admitted->response), stop);
    return Next::kRead;
  }

  /// Every call but hello: admitted when it names this connection's session and the session
  /// holds the call's port, then handled by its handle_call overload.
  template <class Request>
  Next on_call(std::uint64_t id, Request request, std::stop_token stop) {
    if (!session_) {
      answer(id, daemon_error(base::ErrorCode::kUnauthenticated, "say hello first"), stop);
      return Next::kClose;
    }
    if (request.session_id != session_->id) {
      return reply(id,
                   daemon_error(base::ErrorCode::kUnauthenticated,
                                "the call names a session that is not this connection's",
                                "send the session_id from your Hello answer"),
                   stop);
    }
    constexpr std::string_view port = proto::CallInfo<Request>::required_port;
    if (!port.empty() && !has_grant(session_->grants, port)) {
      return reply(id,
                   daemon_error(base::ErrorCode::kPermissionDenied,
                                "this session has no grant " + std::string(port),
                                "ask the person to grant the port to this client"),
                   stop);
    }
    if constexpr (std::is_same_v<Request, proto::TermAttachRequest>) {
      const std::size_t live = live_attachments();
      if (!attachments_.contains(id) && live >= daemon_->limits.max_attachments) {
        return reply(
            id,
            daemon_error(base::ErrorCode::kUnavailable,
                         fmt::format("this connection holds {} attachments, its limit", live),
                         "detach from a terminal you no longer watch, or connect again"),
            stop);
      }
      // Its stream could not send one frame of output; refused now, the client is told why.
      if (!daemon_->client_memory->has_room(kOutputFrameRoom)) {
        return reply(id,
                     daemon_error(base::ErrorCode::kUnavailable,
                                  memory_spent_message(*daemon_->client_memory), kMemorySpentHint),
                     stop);
      }
    }
    CallOutcome outcome = handle_call(*daemon_, *session_, request);
    return std::visit(
        [&](auto& result) -> Next {
          using R = std::decay_t<decltype(result)>;
          if constexpr (std::is_same_v<R, Fail>) {
            return reply(id, std::move(result.error), stop);
          } else if constexpr (std::is_same_v<R, Reply>) {
            if constexpr (std::is_same_v<Request, proto::TermDetachRequest>) {
              detach_term_records(request.term_id);
            }
            return reply(id, std::move(result.answer), stop);
          } else if constexpr (std::is_same_v<R, Attach>) {
            if (auto refused = start_attachment(id, std::move(result.attachment))) {
              return reply(id, std::move(*refused), stop);
            }
            return Next::kRead;
          } else {
            answer(id, std::move(result.answer), stop);
            trigger_shutdown(*daemon_);
            return Next::kClose;
          }
        },
        outcome);
  }

  /// Sends one answer; false when nothing can go out any more.
  bool answer(std::uint64_t id, proto::Answer response, std::stop_token stop) {
    return out_.send(proto::DaemonFrame{.id = id, .end = false, .answer = std::move(response)},
                     stop);
  }

  /// Queues a call's answer; the loop ends when it cannot be queued.
  Next reply(std::uint64_t id, proto::Answer response, std::stop_token stop) {
    return answer(id, std::move(response), stop) ? Next::kRead : Next::kClose;
  }

  /// Starts the stream of an attachment; gives the error to answer when no thread for it
  /// could be started (the attachment is then undone).
  std::optional<proto::WireError> start_attachment(std::uint64_t call_id,
                                                   pty::TermAttachment attachment) {
    // A call id used again replaces its attachment: the old stream is cancelled and its
    // subscriber detached, so that nobody is left subscribed to the terminal unread.
    if (auto old = attachments_.find(call_id); old != attachments_.end()) {
      stop_record(old->second);
      attachments_.erase(old);
    }
    AttachmentRecord record{attachment.info.id, attachment.subscriber_id, {}};
    auto pump = daemon_->threads.start(
        [this, finishing = record.finishing, ended = record.ended](
            std::stop_token stop, std::uint64_t id, pty::TermAttachment streamed) {
          // A fault in a stream ends its connection, whose close cleans up every stream.
          base::run_contained([&] { attach_pump(stop, out_, id, std::move(streamed), *finishing); },
                              [this](std::string_view what) {
                                log_connection_fault(what);
                                stream_->shutdown();
                              });
          ended->store(true);
        },
        call_id, std::move(attachment));
    if (!pump) {
      (void)daemon_->terms->detach_term(record.term_id, record.subscriber_id);
      log_thread_start_failed(*daemon_, "attachment", pump.error());
      return daemon_error(base::ErrorCode::kUnavailable,
                          fmt::format("the daemon cannot start a thread to stream terminal {}: {}",
                                      record.term_id, pump.error()),
                          "try again later");
    }
    record.pump = std::move(*pump);
    attachments_.emplace(call_id, std::move(record));
    return std::nullopt;
  }

  /// Joins the pumps whose streams have ended and forgets them, so that a long session of
  /// attaching and detaching does not pile up finished threads.
  void reap_ended_attachments() {
    for (auto it = attachments_.begin(); it != attachments_.end();) {
      if (it->second.ended->load()) {
        stop_record(it->second);
        it = attachments_.erase(it);
      } else {
        ++it;
      }
    }
  }

  /// The attachments whose streams have not reached their last frame.
  std::size_t live_attachments() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        attachments_, [](const auto& entry) { return !entry.second.finishing->load(); }));
  }

  void detach_term_records(const std::string& term_id) {
    for (auto& [id, record] : attachments_) {
      if (record.term_id == term_id) {
        (void)daemon_->terms->detach_term(record.term_id, record.subscriber_id);
      }
    }
  }

  void stop_record(AttachmentRecord& record) {
    record.pump.request_stop();
    (void)daemon_->terms->detach_term(record.term_id, record.subscriber_id);
    if (record.pump.joinable()) record.pump.join();
  }

  void close() {
    for (auto& [id, record] : attachments_) stop_record(record);
    attachments_.clear();
    if (session_) end_session(*daemon_, session_->id);
    out_.finish();
    stream_->shutdown();  // the client sees the end even while the stream object lives on
  }

  std::shared_ptr<platform::LocalStream> stream_;
  std::shared_ptr<Daemon> daemon_;
  const std::chrono::steady_clock::time_point hello_deadline_;
  bool hello_timed_out_ = false;
  ipc::BufferedReader reader_;
  Outgoing out_;
  std::optional<Session> session_;
  std::mutex phase_mu_;
  bool loop_done_ = false;  // guarded by phase_mu_
  std::map<std::uint64_t, AttachmentRecord> attachments_;
};

}  // namespace

void handle_connection(std::stop_token stop, std::shared_ptr<platform::LocalStream> stream,
                       std::shared_ptr<Daemon> daemon) {
  // The last guard, for a fault while the connection is set up or closed: the stream ends
  // when its entry goes, and the daemon serves on.
  base::run_contained([&] { Connection(stream, std::move(daemon)).run(stop); },
                      [&](std::string_view what) {
                        log_connection_fault(what);
                        stream->shutdown();
                      });
}

}  // namespace kiv::daemon
