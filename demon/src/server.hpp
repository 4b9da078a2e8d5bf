#pragma once
// The socket server: accepts clients and runs one connection for each.

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "demon/src/state.hpp"
#include "platform/src/local_socket.hpp"

namespace kiv::demon {

/// The connections the accept loop started, so that they can be ended and joined when the
/// daemon is done.
class ConnectionSet {
 public:
  ConnectionSet() = default;
  ConnectionSet(const ConnectionSet&) = delete;
  ConnectionSet& operator=(const ConnectionSet&) = delete;
  ~ConnectionSet() { close_all(); }

  /// Runs `handle_connection` for `stream` on a thread of its own.
  void start(std::shared_ptr<platform::LocalStream> stream, std::shared_ptr<Daemon> daemon);
  /// Ends every open connection and waits for them. A connection that is only finishing
  /// its answers gets up to `drain` to write them before its stream is ended too.
  void close_all(std::chrono::milliseconds drain = std::chrono::seconds(2));

 private:
  /// One running connection.
  struct Entry {
    std::shared_ptr<platform::LocalStream> stream;
    std::jthread thread;
    std::shared_ptr<bool> done;  // set by the thread when it ends; guarded by mu_
  };
  void reap_finished();

  std::mutex mu_;
  std::condition_variable finished_;  // a connection set its `done`
  std::list<Entry> entries_;
};

/// Accepts clients until the daemon's shutdown watch is true. A client of another user is
/// dropped before a byte is read; an accept failure is logged as "accept_failed" and retried
/// after 50 ms.
void accept_loop(platform::LocalListener& listener, const std::shared_ptr<Daemon>& daemon,
                 ConnectionSet& connections);

}  // namespace kiv::demon
