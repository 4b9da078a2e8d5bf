#pragma once
// One client's connection: its frame loop, its session, its attachments and its writer.

#include <memory>
#include <stop_token>

#include "daemon/src/state.hpp"
#include "platform/src/local_socket.hpp"

namespace kiv::daemon {

/// Serves one client: hello first, then its calls one at a time, until the client ends, a
/// frame cannot be read, the hello is refused, the client asks for the shutdown, or `stop`
/// is requested. Then stops its attachments, ends its session and lets the writer finish.
void handle_connection(std::stop_token stop, std::shared_ptr<platform::LocalStream> stream,
                       std::shared_ptr<Daemon> daemon);

}  // namespace kiv::daemon
