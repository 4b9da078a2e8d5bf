/*
 * Runs one thread for each accepted client and keeps the threads in a list so they can be stopped
 * and joined. Each thread sets its shared done flag under mu_ and signals finished_. start reaps
 * flagged entries before adding a new one, so ended connections are joined when the next client
 * arrives. close_all takes the whole list, asks every thread to stop, waits up to the drain time,
 * then shuts down the streams and joins.
 */
#include "demon/src/server.hpp"

#include <algorithm>
#include <chrono>

#include "demon/src/connection.hpp"
#include "demon/src/log_line.hpp"
#include "platform/src/user.hpp"

namespace kiv::demon {

void ConnectionSet::start(std::shared_ptr<platform::LocalStream> stream,
                          std::shared_ptr<Daemon> daemon) {
  std::lock_guard lock(mu_);
  reap_finished();
  auto done = std::make_shared<bool>(false);
  auto& entry = entries_.emplace_back(Entry{stream, {}, done});
  entry.thread = std::jthread([this, stream, daemon = std::move(daemon), done](std::stop_token stop) {
    handle_connection(stop, stream, daemon);
    {
      std::lock_guard finished(mu_);
      *done = true;
    }
    finished_.notify_all();
  });
}

void ConnectionSet::reap_finished() {
  entries_.remove_if([](Entry& entry) {
    // The join is short: after setting done, the thread only notifies and returns.
    if (!*entry.done) return false;
    entry.thread.join();
    return true;
  });
}

void ConnectionSet::close_all(std::chrono::milliseconds drain) {
  std::unique_lock lock(mu_);
  // Swapping the list out means a start made during the close goes into a fresh list; mu_ is
  // released so threads can set done while stops are requested.
  std::list<Entry> entries;
  entries.swap(entries_);
  lock.unlock();
  for (auto& entry : entries) entry.thread.request_stop();
  lock.lock();
  // Returns at the drain deadline even if some connections are still running; their streams are
  // shut down below.
  finished_.wait_for(lock, drain, [&] {
    return std::ranges::all_of(entries, [](const Entry& entry) { return *entry.done; });
  });
  lock.unlock();
  for (auto& entry : entries) {
    entry.stream->shutdown();  // a client that does not read cannot hold the daemon up
    entry.thread.join();
  }
}

void accept_loop(platform::LocalListener& listener, const std::shared_ptr<Daemon>& daemon,
                 ConnectionSet& connections) {
  const platform::UserId own_user = platform::current_user();
  while (!shutdown_requested(*daemon)) {
    auto stream = listener.accept();
    // Checked again after accept, so a client accepted during shutdown is never started.
    if (shutdown_requested(*daemon)) break;
    if (!stream) {
      log_event("error", {{"event", "accept_failed"}, {"error", stream.error().text()}});
      // The pause keeps a lasting failure, such as running out of descriptors, from spinning the
      // loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    auto peer = stream->peer_user();
    if (!peer || *peer != own_user) {
      // Only our own user may talk to the daemon; the stream is closed unread.
      log_event("warn", {{"event", "peer_refused"}, {"user", peer ? peer->text : "unknown"}});
      continue;
    }
    // The stream moves into a shared_ptr held by both the entry and its thread.
    connections.start(std::make_shared<platform::LocalStream>(std::move(*stream)), daemon);
  }
}

}  // namespace kiv::demon
