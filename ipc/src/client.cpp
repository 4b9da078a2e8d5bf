#include "ipc/src/client.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "fmt/format.h"
#include "ipc/src/buffered_reader.hpp"
#include "ipc/src/frames.hpp"
#include "ipc/src/token.hpp"
#include "platform/src/endpoint.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/user.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::ipc {

namespace {

constexpr int kBusyAttempts = 50;
constexpr auto kBusyWait = std::chrono::milliseconds(20);

bool closes_call(const proto::DaemonFrame& frame) {
  return frame.end || std::holds_alternative<proto::WireError>(frame.answer);
}

}  // namespace

/// The connection, its route table and whoever reads it. A lone call reads its own answer on
/// the calling thread; the reader thread starts only once a route must be served while no call
/// reads (a stream, a route given to send_call, a second call while one reads), and then reads
/// for the rest of the connection. One of them at a time holds the stream's read side.
struct DaemonClient::Impl {
  /// How a call reading on its own thread stopped.
  enum class OwnRead { kAnswered, kHandedOver, kTimedOut, kEnded };

  explicit Impl(platform::LocalStream s)
      : stream(std::move(s)), input([this](std::span<char> buf) { return read_some(buf); }) {}
  ~Impl() {
    stream.shutdown();
    reader.request_stop();
    if (reader.joinable()) reader.join();
  }

  /// Reads for the holder of the read side, until its deadline when it has one.
  std::expected<std::size_t, IoError> read_some(std::span<char> buf) {
    auto n = read_deadline ? stream.read_until(buf, *read_deadline) : stream.read(buf);
    if (!n) {
      read_timed_out = n.error().is(platform::OsErrorKind::kTimedOut);
      return std::unexpected(IoError::from_os(n.error()));
    }
    return *n;
  }

  /// Starts the reader thread unless it runs; the caller holds routes_mu.
  void start_reader_locked() {
    if (reader_started) return;
    reader_started = true;
    reader = std::jthread([this](std::stop_token stop) {
      {
        std::unique_lock lock(routes_mu);
        // A call reading its own answer hands the stream over at the next frame boundary.
        if (!read_side_free.wait(lock, stop, [this] { return !caller_reading; })) return;
        if (reader_ended) return;
      }
      read_loop(stop);
    });
  }

  void read_loop(std::stop_token stop) {
    read_deadline.reset();
    while (!stop.stop_requested()) {
      auto next = read_frame<proto::DaemonFrame>(input);
      if (!next || !next->has_value()) break;
      deliver(std::move(**next), stop);
    }
    end_reading();
  }

  /// Takes the read side for a call on its own thread when nobody reads; else makes sure
  /// that somebody does and gives false.
  bool take_read_side() {
    std::lock_guard lock(routes_mu);
    if (reader_started || reader_ended) return false;
    if (caller_reading) {
      start_reader_locked();
      return false;
    }
    caller_reading = true;
    return true;
  }

  /// Reads and delivers frames on the calling thread until call `id` is answered, the stream
  /// ends, `deadline` passes, or the reader thread has started (it then takes over).
  OwnRead read_own_answer(std::uint64_t id, Deadline deadline) {
    read_deadline = deadline;
    OwnRead outcome = OwnRead::kHandedOver;
    for (;;) {
      auto next = read_frame<proto::DaemonFrame>(input);
      if (!next || !next->has_value()) {
        outcome = read_timed_out ? OwnRead::kTimedOut : OwnRead::kEnded;
        break;
      }
      const bool answered = (*next)->id == id;
      // Only the first frame after a stream's route came in can reach its queue here (the
      // side is handed over right after), so this never waits on a full queue.
      deliver(std::move(**next), {});
      if (answered) {
        outcome = OwnRead::kAnswered;
        break;
      }
      std::lock_guard lock(routes_mu);
      if (reader_started) break;
    }
    if (outcome == OwnRead::kTimedOut) {
      // A late answer must not be read as the answer of a later call: end the connection.
      stream.shutdown();
    }
    if (outcome == OwnRead::kTimedOut || outcome == OwnRead::kEnded) end_reading();
    {
      std::lock_guard lock(routes_mu);
      caller_reading = false;
    }
    read_side_free.notify_all();
    return outcome;
  }

  /// Nothing more will be read: every waiting call ends with Closed, each stream's queue
  /// ends, and later calls fail at once.
  void end_reading() {
    std::unordered_map<std::uint64_t, ReplyRoute> dropped;
    std::lock_guard lock(routes_mu);
    reader_ended = true;
    dropped.swap(routes);
  }

  void deliver(proto::DaemonFrame frame, std::stop_token stop) {
    std::optional<ReplyRoute> route;
    {
      std::lock_guard lock(routes_mu);
      auto it = routes.find(frame.id);
      if (it == routes.end()) return;  // unknown id, or 0: nobody waits for it
      auto* stream_route = std::get_if<ReplyRoute::Stream>(&it->second.target);
      if (stream_route != nullptr && !closes_call(frame)) {
        route = ReplyRoute{ReplyRoute::Stream{stream_route->queue}};
      } else {
        route = std::move(it->second);
        routes.erase(it);
      }
    }
    std::visit(
        [&](auto& target) {
          using T = std::decay_t<decltype(target)>;
          if constexpr (std::is_same_v<T, ReplyRoute::Once>) {
            target.slot.send(std::move(frame));
          } else if constexpr (std::is_same_v<T, ReplyRoute::Stream>) {
            // Waits while the queue is full; a receiver that is gone drops the frame.
            target.queue.send(std::move(frame), stop);
          }
        },
        route->target);
  }

  /// Registers `route` and sends `request`; `served_by_reader`: the route is not the calling
  /// thread's own wait, so the reader thread must run for it.
  std::expected<std::uint64_t, ClientError> send_call(proto::Call request, ReplyRoute route,
                                                      bool served_by_reader) {
    const std::uint64_t id = next_id.fetch_add(1);
    {
      std::lock_guard lock(routes_mu);
      // Nobody is left to answer: fail now rather than wait for ever.
      if (reader_ended) return std::unexpected(ClientError::closed());
      routes.insert_or_assign(id, std::move(route));
      if (served_by_reader) start_reader_locked();
    }
    const proto::ClientFrame frame{id, std::move(request)};
    std::lock_guard writing(writer_mu);
    auto written = write_frame(
        [this](std::string_view bytes) -> std::expected<void, IoError> {
          auto done = stream.write_all(bytes);
          if (!done) return std::unexpected(IoError::from_os(done.error()));
          return {};
        },
        frame);
    if (!written) {
      {
        std::lock_guard lock(routes_mu);
        routes.erase(id);
      }
      // Part of a frame may be out: end the connection so the daemon sees the end, not garbage.
      if (written.error().kind == IoError::Kind::kStream) stream.shutdown();
      return std::unexpected(ClientError::socket(written.error().text));
    }
    return id;
  }

  platform::LocalStream stream;
  std::mutex writer_mu;
  std::mutex routes_mu;
  std::unordered_map<std::uint64_t, ReplyRoute> routes;  // guarded by routes_mu
  bool reader_ended = false;                             // guarded by routes_mu
  bool reader_started = false;                           // guarded by routes_mu
  bool caller_reading = false;                           // guarded by routes_mu
  std::condition_variable_any read_side_free;            // a call gave the read side back
  // Used only by the holder of the read side.
  BufferedReader input;
  Deadline read_deadline;
  bool read_timed_out = false;
  std::atomic<std::uint64_t> next_id = 1;
  proto::HelloResponse hello;
  HomeDir home;
  std::jthread reader;
};

DaemonClient::DaemonClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DaemonClient::DaemonClient(DaemonClient&&) noexcept = default;
DaemonClient& DaemonClient::operator=(DaemonClient&&) noexcept = default;
DaemonClient::~DaemonClient() = default;

const proto::HelloResponse& DaemonClient::hello() const { return impl_->hello; }

const HomeDir& DaemonClient::home() const { return impl_->home; }

std::expected<std::uint64_t, ClientError> DaemonClient::send_call(proto::Call request,
                                                                  ReplyRoute route) {
  return impl_->send_call(std::move(request), std::move(route), true);
}

std::expected<proto::Answer, ClientError> DaemonClient::call(proto::Call request,
                                                             Deadline deadline) {
  auto [slot, answer] = base::make_oneshot<proto::DaemonFrame>();
  auto sent =
      impl_->send_call(std::move(request), ReplyRoute{ReplyRoute::Once{std::move(slot)}}, false);
  if (!sent) return std::unexpected(sent.error());
  if (impl_->take_read_side() &&
      impl_->read_own_answer(*sent, deadline) == Impl::OwnRead::kTimedOut) {
    return std::unexpected(ClientError::timed_out());
  }
  auto frame = answer.recv({}, deadline);
  if (!frame && frame.error() == base::RecvError::kTimeout) {
    // A late answer must not be read as the answer of a later call: end the connection.
    impl_->stream.shutdown();
    return std::unexpected(ClientError::timed_out());
  }
  if (!frame) return std::unexpected(ClientError::closed());
  return answer_to_result(std::move(frame->answer));
}

void DaemonClient::abandon() { impl_->stream.shutdown(); }

std::expected<base::Receiver<proto::DaemonFrame>, ClientError> DaemonClient::call_stream(
    proto::Call request) {
  auto [queue, frames] = base::make_queue<proto::DaemonFrame>(kStreamQueueSize);
  auto sent = send_call(std::move(request), ReplyRoute{ReplyRoute::Stream{std::move(queue)}});
  if (!sent) return std::unexpected(sent.error());
  return std::move(frames);
}

namespace {

// An orderly stop removes the token file, and a fresh home has none: either way no daemon
// runs, which is what the user is told, exactly as for an endpoint nobody listens at.
std::expected<std::string, ClientError> read_token(const std::string& path,
                                                   const std::string& endpoint) {
  auto token = read_token_file(path);
  if (token) return std::move(*token);
  const auto& error = token.error();
  if (error.is(platform::OsErrorKind::kNotFound)) {
    return std::unexpected(ClientError::not_running(endpoint));
  }
  const std::string reason = error.reason();
  return std::unexpected(ClientError::token(path, reason));
}

std::expected<platform::LocalStream, ClientError> open_endpoint(const std::string& endpoint,
                                                                Deadline deadline,
                                                                std::stop_token stop) {
  // The endpoint's directory must be ours alone, or someone else may be listening there.
  if (auto checked = platform::check_endpoint_dir(endpoint); !checked) {
    if (platform::is_endpoint_absent(checked.error())) {
      return std::unexpected(ClientError::not_running(endpoint));
    }
    return std::unexpected(ClientError::socket(checked.error().text()));
  }
  for (int attempt = 1;; ++attempt) {
    auto stream = platform::connect_local(endpoint);
    if (stream) return std::move(*stream);
    if (platform::is_endpoint_absent(stream.error())) {
      return std::unexpected(ClientError::not_running(endpoint));
    }
    if (!stream.error().is(platform::OsErrorKind::kBusy)) {
      return std::unexpected(ClientError::socket(stream.error().text()));
    }
    if (stop.stop_requested()) return std::unexpected(ClientError::closed());
    if (deadline && std::chrono::steady_clock::now() + kBusyWait >= *deadline) {
      return std::unexpected(ClientError::timed_out());
    }
    std::this_thread::sleep_for(kBusyWait);
    if (attempt == kBusyAttempts)
      return std::unexpected(ClientError::socket("daemon pipe stays busy"));
  }
}

}  // namespace

std::expected<DaemonClient, ClientError> connect_daemon(const HomeDir& home,
                                                        const std::string& client_name,
                                                        const std::string& client_version,
                                                        const ConnectOptions& options) {
  const std::string endpoint = daemon_endpoint(home);
  auto token = read_token(token_path(home), endpoint);
  if (!token) return std::unexpected(token.error());

  auto stream = open_endpoint(endpoint, options.deadline, options.stop);
  if (!stream) return std::unexpected(stream.error());
  const platform::UserId want_user = options.daemon_user.value_or(platform::current_user());
  auto peer = stream->peer_user();
  if (!peer) return std::unexpected(ClientError::socket(peer.error().text()));
  if (*peer != want_user) {
    return std::unexpected(ClientError::socket(
        fmt::format("{} is served by user {}, not user {}: refusing to send the token", endpoint,
                    peer->text, want_user.text)));
  }

  auto impl = std::make_unique<DaemonClient::Impl>(std::move(*stream));
  DaemonClient::Impl& state = *impl;
  state.home = home;
  DaemonClient client(std::move(impl));
  // Bound to the connection itself, which outlives the moves of `client`.
  std::stop_callback on_stop(options.stop, [&state] { state.stream.shutdown(); });
  proto::HelloRequest hello{proto::kProtocolVersion, proto::ClientKind::kCli, client_name,
                            client_version, std::move(*token)};
  auto answer = client.call(std::move(hello), options.deadline);
  if (!answer) return std::unexpected(answer.error());
  auto* response = std::get_if<proto::HelloResponse>(&*answer);
  if (response == nullptr) {
    return std::unexpected(
        ClientError::unexpected("hello answered with " + proto::debug_string(*answer)));
  }
  state.hello = std::move(*response);
  return client;
}

std::expected<proto::Answer, ClientError> answer_to_result(proto::Answer answer) {
  if (std::holds_alternative<std::monostate>(answer)) {
    return std::unexpected(ClientError::unexpected("empty frame"));
  }
  if (auto* error = std::get_if<proto::WireError>(&answer)) {
    return std::unexpected(ClientError::daemon(std::move(*error)));
  }
  return answer;
}

}  // namespace kiv::ipc
