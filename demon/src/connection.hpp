#pragma once
// One client's connection: its frame loop, its session, its attachments and its writer.

#include <memory>
#include <stop_token>

#include "base/src/queue.hpp"
#include "demon/src/state.hpp"
#include "platform/src/local_socket.hpp"
#include "proto/src/messages.hpp"

namespace kiv::demon {

/// The most frames a connection keeps queued for its writer.
inline constexpr std::size_t kOutgoingFrames = 1024;

/// Serves one client: hello first, then its calls one at a time, until the client ends, a
/// frame cannot be read, the hello is refused, the client asks for the shutdown, or `stop`
/// is requested. Then stops its attachments, ends its session and lets the writer finish.
void handle_connection(std::stop_token stop, std::shared_ptr<platform::LocalStream> stream,
                       std::shared_ptr<Daemon> daemon);

/// Writes queued frames one at a time until the queue ends or a write fails. A failure
/// closes the queue and ends the stream, so neither side is left waiting on silence.
void connection_writer(base::Receiver<proto::DaemonFrame> frames, platform::LocalStream& stream);

/// The bytes that carry `frame` on the stream. An error answer too large for a frame is cut
/// short; an answer that cannot be encoded becomes an "internal" error answer. Gives nothing
/// for any other frame that does not fit.
std::optional<std::string> frame_bytes(const proto::DaemonFrame& frame);

}  // namespace kiv::demon
