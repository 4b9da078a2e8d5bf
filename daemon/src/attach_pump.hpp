#pragma once
// The stream that answers a terminal attachment.

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "daemon/src/outgoing.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/term_manager.hpp"

namespace kiv::daemon {

/// Queues the attachment's frames under `call_id`: "attached", the replayed and live output,
/// then the exit (with `end`), or an empty answer with `end` when the events stop without an
/// exit, or when an output frame finds the daemon's budget for its clients spent. Stops
/// without a further frame when `stop` is requested or the writer has gone. Sets
/// `finishing` before it queues the frame that ends the stream. It never detaches its
/// subscriber: the connection does that.
void attach_pump(std::stop_token stop, Outgoing& out, std::uint64_t call_id,
                 pty::TermAttachment attachment, std::atomic<bool>& finishing);

}  // namespace kiv::daemon
