#include "demon/src/attach_pump.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace kiv::demon {
namespace {

/// Queues one frame of the stream; false once the stream is cancelled or the writer is gone.
bool send_frame(Outgoing& out, std::stop_token stop, std::uint64_t call_id,
                proto::TermAttachResponse response, bool end) {
  // A cancelled pump sends nothing more: its attachment may already have been replaced.
  if (stop.stop_requested()) return false;
  return out.queue(proto::DaemonFrame{.id = call_id, .end = end, .answer = std::move(response)},
                   stop);
}

}  // namespace

void attach_pump(std::stop_token stop, Outgoing& out, std::uint64_t call_id,
                 pty::TermAttachment attachment) {
  proto::TermAttached attached{.term = std::move(attachment.info),
                               .replay_from = attachment.replay_from,
                               .lost = attachment.lost};
  if (!send_frame(out, stop, call_id, {std::move(attached)}, false)) return;
  for (;;) {
    auto event = attachment.events.recv(stop);
    if (!event) {
      if (event.error() == base::RecvError::kClosed) {
        send_frame(out, stop, call_id, {}, true);
      }
      return;
    }
    if (auto* output = std::get_if<proto::TermOutput>(&*event)) {
      if (!send_frame(out, stop, call_id, {std::move(*output)}, false)) return;
    } else {
      send_frame(out, stop, call_id, {std::get<proto::TermExit>(std::move(*event))}, true);
      return;
    }
  }
}

}  // namespace kiv::demon
