#include "daemon/src/attach_pump.hpp"

#include <atomic>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv::daemon {
namespace {

/// Queues one frame of the stream; kNo once the stream is cancelled or the writer is gone.
Queued send_frame(Outgoing& out, std::stop_token stop, std::uint64_t call_id,
                  proto::TermAttachResponse response, bool end) {
  // A cancelled pump sends nothing more: its attachment may already have been replaced.
  if (stop.stop_requested()) return Queued::kNo;
  return out.queue(proto::DaemonFrame{.id = call_id, .end = end, .answer = std::move(response)},
                   stop);
}

/// Queues a frame of output in `frame`, which is lent `output` and gives it back: the room of
/// its data is used again for the next piece.
Queued send_output(Outgoing& out, std::stop_token stop, proto::DaemonFrame& frame,
                   proto::TermOutput& output) {
  if (stop.stop_requested()) return Queued::kNo;
  auto& response = std::get<proto::TermAttachResponse>(frame.answer);
  response.event = std::move(output);
  const Queued queued = out.queue(frame, stop);
  output = std::move(std::get<proto::TermOutput>(response.event));
  return queued;
}

}  // namespace

void attach_pump(std::stop_token stop, Outgoing& out, std::uint64_t call_id,
                 pty::TermAttachment attachment, std::atomic<bool>& finishing) {
  Outgoing::Streaming streaming(out);
  auto last_frame = [&](proto::TermAttachResponse response) {
    // Before the frame goes: a client that has read it may attach again at once.
    finishing = true;
    send_frame(out, stop, call_id, std::move(response), true);
  };
  proto::TermAttached attached{.term = std::move(attachment.info),
                               .replay_from = attachment.replay_from,
                               .lost = attachment.lost};
  if (send_frame(out, stop, call_id, {std::move(attached)}, false) != Queued::kYes) return;
  // One event and one frame for the whole stream, so that its pieces allocate nothing: the
  // pump keeps the room of one piece (48 KiB at most) until its stream ends.
  pty::TermEvent event;
  proto::DaemonFrame frame{.id = call_id, .end = false, .answer = proto::TermAttachResponse{}};
  for (;;) {
    if (auto received = attachment.events.recv_into(event, stop); !received) {
      if (received.error() == base::RecvError::kClosed) last_frame({});
      return;
    }
    auto* output = std::get_if<proto::TermOutput>(&event);
    if (!output) {
      last_frame({std::get<proto::TermExit>(std::move(event))});
      return;
    }
    switch (send_output(out, stop, frame, *output)) {
      case Queued::kYes: continue;
      case Queued::kOverBudget:
        // The daemon holds all it may for its clients: the stream ends as that of a client
        // that fell behind does, and the client attaches again from where it stopped.
        last_frame({});
        return;
      case Queued::kNo: return;
    }
  }
}

}  // namespace kiv::daemon
