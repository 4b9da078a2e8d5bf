#pragma once
// What one client may hold of the daemon: connections, time before hello, attachments and
// the bytes waiting to go out to it; and what all of them together may hold.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kiv::daemon {

/// The daemon's limits per client and connection; the terminal host has its own
/// (pty::TermLimits). Tests shrink them to reach them in seconds.
struct DaemonLimits {
  /// A connection that has not completed its hello by then is closed.
  std::chrono::milliseconds hello_timeout{10'000};
  /// Connections served at once; 0 derives the number from the descriptor limit
  /// (connection_limit). A client past it gets an "unavailable" answer and the end.
  std::size_t max_connections = 0;
  /// Live terminal attachments one connection may hold.
  std::size_t max_attachments = 8;
  /// Encoded frames one connection may have waiting for its writer, in bytes; a frame is
  /// always let in when nothing waits, however large.
  std::size_t outgoing_bytes = 1024 * 1024;
  /// The bytes the daemon holds for all its clients together (client_memory.hpp). Past it, an
  /// attach is refused, a stream ends as that of a client that fell behind, and an answer
  /// that does not fit is refused as "unavailable"; each connection keeps a small allowance
  /// beyond it (kConnectionAllowance).
  std::size_t client_bytes = 256 * 1024 * 1024;
};

/// The connections a daemon allowed `descriptors` open descriptors (none: unlimited) serves
/// at once: half of them, so that terminals, processes and files keep the other half, and
/// never more than 1,024, which keeps the two threads of each well inside the system's
/// limits.
std::size_t connection_limit(std::optional<std::uint64_t> descriptors);

}  // namespace kiv::daemon
