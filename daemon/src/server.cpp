#include "daemon/src/server.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "daemon/src/connection.hpp"
#include "daemon/src/log_line.hpp"
#include "daemon/src/log_throttle.hpp"
#include "daemon/src/outgoing.hpp"
#include "daemon/src/wire_errors.hpp"
#include "platform/src/resource_limits.hpp"
#include "platform/src/user.hpp"

namespace kiv::daemon {
namespace {

using namespace std::chrono_literals;

constexpr auto kAcceptPause = 50ms;
constexpr auto kLongestAcceptPause = 1s;
constexpr auto kLogPeriod = 5s;

/// Tells a client that it will not be served, and why, then ends its stream. The frame is
/// small and the stream new, so the write does not wait.
void turn_away(platform::LocalStream& stream, proto::WireError error) {
  if (auto bytes =
          frame_bytes(proto::DaemonFrame{.id = 0, .end = false, .answer = std::move(error)})) {
    (void)stream.write_all(*bytes);
  }
  stream.shutdown();
}

}  // namespace

std::expected<void, std::string> ConnectionSet::start(std::shared_ptr<platform::LocalStream> stream,
                                                      std::shared_ptr<Daemon> daemon) {
  std::lock_guard lock(shared_->mu);
  const std::uint64_t id = shared_->next_id++;
  std::stop_source stop;
  const ThreadStarter& threads = daemon->threads;
  auto thread = threads.start(
      [shared = shared_, id, stream,
       stop_token = stop.get_token()](std::shared_ptr<Daemon> owner) mutable {
        handle_connection(stop_token, std::move(stream), std::move(owner));
        {
          std::lock_guard finished(shared->mu);
          shared->entries.erase(id);  // the last hold on the socket: it closes now
        }
        shared->finished.notify_all();
      },
      std::move(daemon));
  if (!thread) return std::unexpected(std::move(thread.error()));
  shared_->entries.emplace(id, Entry{std::move(stream), std::move(stop)});
  thread->detach();  // it removes its own entry; close_all waits for that
  return {};
}

std::size_t ConnectionSet::open() const {
  std::lock_guard lock(shared_->mu);
  return shared_->entries.size();
}

void ConnectionSet::close_all(std::chrono::milliseconds drain) {
  std::unique_lock lock(shared_->mu);
  for (auto& [id, entry] : shared_->entries) entry.stop.request_stop();
  shared_->finished.wait_for(lock, drain, [&] { return shared_->entries.empty(); });
  // A client that does not read cannot hold the daemon up: its stream is ended.
  for (auto& [id, entry] : shared_->entries) entry.stream->shutdown();
  shared_->finished.wait(lock, [&] { return shared_->entries.empty(); });
}

void accept_loop(platform::LocalListener& listener, const std::shared_ptr<Daemon>& daemon,
                 ConnectionSet& connections) {
  const platform::UserId own_user = platform::current_user();
  const std::size_t max_connections = daemon->limits.max_connections != 0
                                          ? daemon->limits.max_connections
                                          : connection_limit(platform::open_file_limit());
  LogThrottle accept_log(kLogPeriod);
  LogThrottle refusal_log(kLogPeriod);
  auto pause = std::chrono::milliseconds(kAcceptPause);
  while (!shutdown_requested(*daemon)) {
    auto stream = listener.accept();
    if (shutdown_requested(*daemon)) break;
    if (!stream) {
      if (auto held_back = accept_log.admit()) {
        log_event("error", {{"event", "accept_failed"},
                            {"error", stream.error().text()},
                            {"held_back", *held_back}});
      }
      // Out of descriptors, the same accept fails until some are closed: wait longer each
      // time rather than spin, but wake at once for a shutdown.
      pause = stream.error().is(platform::OsErrorKind::kTooManyOpen)
                  ? std::min<std::chrono::milliseconds>(pause * 2, kLongestAcceptPause)
                  : std::chrono::milliseconds(kAcceptPause);
      (void)daemon->shutdown.wait_until([](bool down) { return down; }, {},
                                        std::chrono::steady_clock::now() + pause);
      continue;
    }
    pause = kAcceptPause;
    auto peer = stream->peer_user();
    if (!peer || *peer != own_user) {
      // Only our own user may talk to the daemon; the stream is closed unread.
      log_event("warn", {{"event", "peer_refused"}, {"user", peer ? peer->text : "unknown"}});
      continue;
    }
    auto client = std::make_shared<platform::LocalStream>(std::move(*stream));
    if (connections.open() >= max_connections) {
      turn_away(*client, daemon_error(base::ErrorCode::kUnavailable,
                                      fmt::format("the daemon serves {} connections, its limit",
                                                  max_connections),
                                      "close connections you no longer use, then try again"));
      if (auto held_back = refusal_log.admit()) {
        log_event("warn", {{"event", "connection_refused"},
                           {"limit", max_connections},
                           {"held_back", *held_back}});
      }
      continue;
    }
    if (auto started = connections.start(client, daemon); !started) {
      turn_away(*client, daemon_error(base::ErrorCode::kUnavailable,
                                      "the daemon cannot start a thread for this connection: " +
                                          started.error(),
                                      "try again later"));
      log_thread_start_failed(*daemon, "connection", started.error());
    }
  }
}

}  // namespace kiv::daemon
