#include "demon/src/connection.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "demon/src/attach_pump.hpp"
#include "demon/src/outgoing.hpp"
#include "demon/src/calls.hpp"
#include "demon/src/grants.hpp"
#include "demon/src/hello.hpp"
#include "demon/src/wire_errors.hpp"
#include "ipc/src/frames.hpp"

namespace kiv::demon {
namespace {

/// A live attachment of this connection.
struct AttachmentRecord {
  std::string term_id;
  std::uint64_t subscriber_id = 0;
  std::jthread pump;
};

/// Why the frame loop goes on or ends.
enum class Next { kRead, kClose };

/// The state of one connection, owned by its handler thread.
class Connection {
 public:
  Connection(std::shared_ptr<platform::LocalStream> stream, std::shared_ptr<Daemon> daemon)
      : stream_(std::move(stream)),
        daemon_(std::move(daemon)),
        reader_([stream = stream_](std::span<char> buf) -> std::expected<std::size_t, ipc::IoError> {
          auto n = stream->read(buf);
          if (!n) return std::unexpected(ipc::IoError::from_os(n.error()));
          return *n;
        }),
        out_(stream_) {}

  void run(std::stop_token stop) {
    // A stop while the loop runs ends the stream, which ends a blocked read. Once the loop
    // is over the stream stays open, so the writer can still send what is queued (the answer
    // to a shutdown call above all).
    std::stop_callback end_reading(stop, [this] {
      std::lock_guard lock(phase_mu_);
      if (!loop_done_) stream_->shutdown();
    });
    while (!stop.stop_requested()) {
      auto frame = ipc::read_frame<proto::ClientFrame>(reader_);
      if (!frame) {
        answer(0, demon_error("invalid_argument", frame.error().text), stop);
        break;
      }
      if (!*frame) break;  // the client ended at a frame boundary
      if (on_frame(std::move(**frame), stop) == Next::kClose) break;
    }
    {
      std::lock_guard lock(phase_mu_);
      loop_done_ = true;
    }
    close();
  }

 private:
  Next on_frame(proto::ClientFrame frame, std::stop_token stop) {
    std::uint64_t id = frame.id;
    if (std::holds_alternative<std::monostate>(frame.call)) {
      answer(id, demon_error("invalid_argument", "frame without a call"), stop);
      return Next::kRead;
    }
    auto* hello_request = std::get_if<proto::HelloRequest>(&frame.call);
    if (!session_) {
      if (!hello_request) {
        answer(id, demon_error("unauthenticated", "say hello first"), stop);
        return Next::kClose;
      }
      auto admitted = hello(*daemon_, *hello_request);
      if (!admitted) {
        answer(id, std::move(admitted.error()), stop);
        return Next::kClose;
      }
      session_ = std::move(admitted->session);
      answer(id, std::move(admitted->response), stop);
      return Next::kRead;
    }
    if (hello_request) {
      return reply(id, demon_error("failed_precondition",
                                   "hello was already said on this connection"), stop);
    }
    if (call_session_id(frame.call) != session_->id) {
      return reply(id, demon_error("unauthenticated",
                                   "the call names a session that is not this connection's",
                                   "send the session_id from your Hello answer"), stop);
    }
    if (auto port = required_port(frame.call); port && !has_grant(session_->grants, *port)) {
      return reply(id, demon_error("permission_denied",
                                   "this session has no grant " + std::string(*port),
                                   "ask the person to grant the port to this client"), stop);
    }
    CallOutcome outcome = handle_call(*daemon_, *session_, frame.call);
    return std::visit(
        [&](auto& result) -> Next {
          using R = std::decay_t<decltype(result)>;
          if constexpr (std::is_same_v<R, Fail>) {
            return reply(id, std::move(result.error), stop);
          } else if constexpr (std::is_same_v<R, Reply>) {
            if (auto* detach = std::get_if<proto::TermDetachRequest>(&frame.call)) {
              detach_term_records(detach->term_id);
            }
            return reply(id, std::move(result.answer), stop);
          } else if constexpr (std::is_same_v<R, Attach>) {
            start_attachment(id, std::move(result.attachment));
            return Next::kRead;
          } else {
            answer(id, std::move(result.answer), stop);
            trigger_shutdown(*daemon_);
            return Next::kClose;
          }
        },
        outcome);
  }

  static std::string_view call_session_id(const proto::Call& call) {
    return std::visit(
        [](const auto& request) -> std::string_view {
          if constexpr (requires { request.session_id; }) {
            return request.session_id;
          } else {
            return {};
          }
        },
        call);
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

  void start_attachment(std::uint64_t call_id, pty::TermAttachment attachment) {
    // A call id used again replaces its attachment: the old stream is cancelled and its
    // subscriber detached, so it cannot keep the terminal's queue filling in the background.
    if (auto old = attachments_.find(call_id); old != attachments_.end()) {
      stop_record(old->second);
      attachments_.erase(old);
    }
    AttachmentRecord record{attachment.info.id, attachment.subscriber_id, {}};
    record.pump = std::jthread(attach_pump, std::ref(out_), call_id, std::move(attachment));
    attachments_.emplace(call_id, std::move(record));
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
  Connection(std::move(stream), std::move(daemon)).run(stop);
}

}  // namespace kiv::demon
