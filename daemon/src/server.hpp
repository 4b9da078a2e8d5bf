#pragma once
// The socket server: accepts clients and runs one connection for each.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "daemon/src/state.hpp"
#include "platform/src/local_socket.hpp"

namespace kiv::daemon {

/// The connections the accept loop started, so that they can be counted, ended and waited
/// for. A connection's thread lets go of everything it holds, its socket above all, the
/// moment it ends: nothing waits for the next client to reap it.
class ConnectionSet {
 public:
  ConnectionSet() = default;
  ConnectionSet(const ConnectionSet&) = delete;
  ConnectionSet& operator=(const ConnectionSet&) = delete;
  ~ConnectionSet() { close_all(); }

  /// Runs `handle_connection` for `stream` on a thread of its own, started through the
  /// daemon's ThreadStarter; gives the system's reason when no thread could be started.
  std::expected<void, std::string> start(std::shared_ptr<platform::LocalStream> stream,
                                         std::shared_ptr<Daemon> daemon);
  /// How many connections are running now.
  std::size_t open() const;
  /// Ends every open connection and waits for them. A connection that is only finishing
  /// its answers gets up to `drain` to write them before its stream is ended too.
  void close_all(std::chrono::milliseconds drain = std::chrono::seconds(2));

 private:
  /// One running connection.
  struct Entry {
    std::shared_ptr<platform::LocalStream> stream;
    std::stop_source stop;
  };
  /// Shared with the connection threads, which may outlive the set by their last steps.
  struct Shared {
    std::mutex mu;
    std::condition_variable finished;  // an entry was removed
    std::map<std::uint64_t, Entry> entries;
    std::uint64_t next_id = 0;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

/// Accepts clients until the daemon's shutdown watch is true. A client of another user is
/// dropped before a byte is read; one past the connection limit, or one no thread can be
/// started for, is told so and dropped. An accept failure is logged as "accept_failed" (at
/// most every few seconds) and retried after a pause, longer while descriptors run out.
void accept_loop(platform::LocalListener& listener, const std::shared_ptr<Daemon>& daemon,
                 ConnectionSet& connections);

}  // namespace kiv::daemon
