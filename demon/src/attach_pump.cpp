#include "demon/src/attach_pump.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace kiv::demon {
namespace {

proto::DaemonFrame stream_frame(std::uint64_t call_id, proto::TermAttachResponse response,
                                bool end) {
  return proto::DaemonFrame{.id = call_id, .end = end, .answer = std::move(response)};
}

}  // namespace

void attach_pump(std::stop_token stop, base::Sender<proto::DaemonFrame> out, std::uint64_t call_id,
                 pty::TermAttachment attachment) {
  proto::TermAttached attached{.term = std::move(attachment.info),
                               .replay_from = attachment.replay_from,
                               .lost = attachment.lost};
  if (!out.send(stream_frame(call_id, {std::move(attached)}, false), stop)) return;
  for (;;) {
    auto event = attachment.events.recv(stop);
    if (!event) {
      if (event.error() == base::RecvError::kClosed) {
        out.send(stream_frame(call_id, {}, true), stop);
      }
      return;
    }
    if (auto* output = std::get_if<proto::TermOutput>(&*event)) {
      if (!out.send(stream_frame(call_id, {std::move(*output)}, false), stop)) return;
    } else {
      out.send(stream_frame(call_id, {std::get<proto::TermExit>(std::move(*event))}, true), stop);
      return;
    }
  }
}

}  // namespace kiv::demon
