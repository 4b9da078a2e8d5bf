#pragma once
// The socket server: accepts clients and runs one connection for each.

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
  /// Ends every open connection (their clients see the end) and waits for them.
  void close_all();

 private:
  /// One running connection.
  struct Entry {
    std::shared_ptr<platform::LocalStream> stream;
    std::jthread thread;
    std::shared_ptr<bool> done;  // set by the thread when it ends; guarded by mu_
  };
  void reap_finished();

  std::mutex mu_;
  std::list<Entry> entries_;
};

/// Accepts clients until the daemon's shutdown watch is true. A client of another user is
/// dropped before a byte is read; an accept failure is logged as "accept_failed" and retried
/// after 50 ms.
void accept_loop(platform::LocalListener& listener, const std::shared_ptr<Daemon>& daemon,
                 ConnectionSet& connections);

}  // namespace kiv::demon
