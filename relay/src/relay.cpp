#include "relay/src/relay.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/src/clock.hpp"
#include "relay/src/backoff.hpp"
#include "relay/src/dispatch.hpp"
#include "relay/src/frame_values.hpp"
#include "relay/src/tls_context.hpp"
#include "relay/src/wire.hpp"

namespace kiv::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Kind = SessionOutcome::Kind;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWorkerThreads = 4;
/// How long a stopping relay waits to say goodbye with a Close before it drops the socket.
constexpr auto kFarewellLimit = std::chrono::seconds(2);

/// The hub socket's rate policy, which never limits: it only tells when a write to the socket
/// starts and ends. Beast writes Pongs, Close frames and TLS records on its own, inside a read,
/// and those writes need the write limit as much as the node's frames do.
class SocketWriteWatch {
 public:
  std::function<void(bool writing)> on_change;

 private:
  friend class beast::rate_policy_access;
  std::size_t available_read_bytes() const noexcept { return SIZE_MAX; }
  std::size_t available_write_bytes() {
    if (on_change) on_change(true);
    return SIZE_MAX;
  }
  void transfer_read_bytes(std::size_t) const noexcept {}
  void transfer_write_bytes(std::size_t) {
    if (on_change) on_change(false);
  }
  void on_timer() const noexcept {}
};

using HubSocket = beast::basic_stream<tcp, asio::any_io_executor, SocketWriteWatch>;
using PlainWs = websocket::stream<HubSocket>;
using TlsWs = websocket::stream<beast::ssl_stream<HubSocket>>;

bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
         ec == ssl::error::stream_truncated;
}

class Relay;

/// One connection to the hub: its socket, its outgoing queue, its timers and its requests.
template <class Ws>
class Connection final : public DispatchTarget,
                         public std::enable_shared_from_this<Connection<Ws>> {
 public:
  template <class... Args>
  Connection(Relay& relay, std::shared_ptr<void> keep_alive, LinkState link_state,
             std::chrono::milliseconds write_limit, Args&&... ws_args)
      : relay_(relay),
        keep_alive_(std::move(keep_alive)),
        ws(std::forward<Args>(ws_args)...),
        resolver(ws.get_executor()),
        link(std::move(link_state)),
        write_limit_(write_limit),
        deadline_(ws.get_executor()),
        watchdog_(ws.get_executor()),
        wake_writer_(ws.get_executor()),
        write_deadline_(ws.get_executor()),
        socket_write_deadline_(ws.get_executor()),
        farewell_(ws.get_executor()) {}

  /// Ends the connection with `result` (the first outcome wins) and unblocks every wait.
  void finish(SessionOutcome result) {
    if (outcome) return;
    outcome = std::move(result);
    cancel_requests_.request_stop();
    deadline_.cancel();
    watchdog_.cancel();
    resolver.cancel();
    if (outcome->kind == Kind::kStop && open) {
      // The writer says goodbye; the farewell timer drops the socket if the hub dawdles.
      wake_writer_.cancel();
      farewell_.expires_after(kFarewellLimit);
      farewell_.async_wait([self = this->shared_from_this()](error_code) { self->close_socket(); });
      return;
    }
    close_socket();
  }

  void close_socket() {
    error_code ignored;
    // Pending reads and writes are cancelled before the close: closing a socket under a send
    // that the peer never drains corrupts wine's heap, and the cancel costs nothing elsewhere.
    beast::get_lowest_layer(ws).socket().cancel(ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
    wake_writer_.cancel();
    write_deadline_.cancel();
    socket_write_deadline_.cancel();
    farewell_.cancel();
  }

  /// How a write that outlasted the write limit ends the connection.
  SessionOutcome stalled(std::string_view failure_prefix) const {
    return lost(
        fmt::format("{}the hub took no data for {} ms", failure_prefix, write_limit_.count()),
        link.established);
  }

  /// Times every write to the socket from here on, whoever starts it.
  void watch_socket_writes() {
    beast::get_lowest_layer(ws).rate_policy().on_change =
        [weak = this->weak_from_this()](bool writing) {
          if (auto self = weak.lock()) self->on_socket_write(writing);
        };
  }

  /// A write to the socket started or ended. One that outlasts the write limit ends the
  /// connection: a hub that stops reading must not hold a Pong, and the read behind it, for ever.
  void on_socket_write(bool writing) {
    socket_write_pending_ = writing;
    if (!writing) {
      socket_write_deadline_.cancel();
      return;
    }
    socket_write_deadline_.expires_after(write_limit_);
    socket_write_deadline_.async_wait([weak = this->weak_from_this()](error_code ec) {
      auto self = weak.lock();
      // A write that ended (or a newer one) after the timer fired leaves it a stale wake-up.
      if (ec || !self || !self->socket_write_pending_ ||
          self->socket_write_deadline_.expiry() > std::chrono::steady_clock::now()) {
        return;
      }
      self->finish(self->stalled("cannot write to the hub: "));
    });
  }

  /// Fails the connection on a Close whose code no Close may carry (Beast itself refuses only
  /// some of them); called before Beast answers the Close.
  void check_close_code() {
    const std::uint16_t code = ws.reason().code;
    if (code == websocket::close_code::none || is_valid_close_code(code)) return;
    finish(lost("connection error: " + error_code(websocket::error::bad_close_code).message(),
                link.established));
  }

  /// Limits the connection attempt; when the limit passes first, it fails.
  void arm_connect_limit(std::chrono::milliseconds limit) {
    deadline_.expires_after(limit);
    deadline_.async_wait([weak = this->weak_from_this()](error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->open) return;
      self->finish({Kind::kFailed, "the hub did not answer in time"});
    });
  }

  void opened() {
    open = true;
    deadline_.cancel();
  }

  /// Writes one text message, the whole of it within the write limit (each write to the socket
  /// is timed as well, by on_socket_write); gives the failure's text. A message that outlasts
  /// the limit ends the connection with `failure_prefix` and the time-out.
  asio::awaitable<std::optional<std::string>> write_limited(const std::string& message,
                                                            std::string failure_prefix) {
    write_deadline_.expires_after(write_limit_);
    write_deadline_.async_wait([weak = this->weak_from_this(),
                                prefix = std::move(failure_prefix)](error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      self->finish(self->stalled(prefix));
    });
    ws.text(true);
    auto [ec, written] = co_await ws.async_write(asio::buffer(message), kAwaitTuple);
    write_deadline_.cancel();
    if (ec) co_return ec.message();
    co_return std::nullopt;
  }

  void rearm_watchdog() {
    const auto interval = static_cast<std::uint64_t>(link.ping_interval_ms);
    watchdog_.expires_after(std::chrono::milliseconds(2 * interval));
  }

  /// Ends the connection when nothing at all happened for two ping intervals.
  asio::awaitable<void> watch_silence() {
    auto self = this->shared_from_this();
    for (;;) {
      co_await watchdog_.async_wait(kAwaitTuple);
      if (outcome) co_return;
      if (watchdog_.expiry() <= std::chrono::steady_clock::now()) {
        finish(lost("the hub went silent (no ping for two intervals)", link.established));
        co_return;
      }
    }
  }

  /// Writes the queued frames one at a time; on a stop, says goodbye with a Close.
  asio::awaitable<void> write_queued() {
    auto self = this->shared_from_this();
    for (;;) {
      if (outcome) {
        if (outcome->kind == Kind::kStop && open) {
          co_await ws.async_close(websocket::close_reason(websocket::close_code::none),
                                  kAwaitTuple);
          close_socket();
        }
        co_return;
      }
      if (outgoing_.empty()) {
        wake_writer_.expires_at(std::chrono::steady_clock::time_point::max());
        co_await wake_writer_.async_wait(kAwaitTuple);
        continue;
      }
      std::string message = std::move(outgoing_.front());
      outgoing_.pop_front();
      outgoing_bytes_ -= message.size();
      rearm_watchdog();
      auto failure = co_await write_limited(message, "cannot write to the hub: ");
      if (outcome) continue;
      if (failure) {
        finish(lost("cannot write to the hub: " + *failure, link.established));
        co_return;
      }
      rearm_watchdog();
    }
  }

  // DispatchTarget
  void log(std::string_view level, std::string_view message, nlohmann::json fields) override;
  void mark_connected(const std::string& node_id) override;
  void store_pairing(const std::string& hub_id, const std::string& node_id,
                     const std::string& node_token) override;

  void send(std::string message) override {
    if (outcome) return;
    if (outgoing_.size() >= kMaxQueuedFrames ||
        outgoing_bytes_ + message.size() > kMaxQueuedBytes) {
      finish(lost("too many frames waiting for the hub", link.established));
      return;
    }
    outgoing_bytes_ += message.size();
    outgoing_.push_back(std::move(message));
    wake_writer_.cancel();
  }

  void start_request(RelayRequest request) override;

  /// A relayed answer is back from a worker.
  void answered(std::optional<std::string> frame) {
    --in_flight_;
    if (frame) send(std::move(*frame));
  }

 private:
  Relay& relay_;
  std::shared_ptr<void> keep_alive_;  // the TLS context, which must outlive the stream

 public:
  Ws ws;
  tcp::resolver resolver;
  LinkState link;
  bool open = false;  // the handshake succeeded
  std::optional<SessionOutcome> outcome;

 private:
  std::chrono::milliseconds write_limit_;
  asio::steady_timer deadline_;
  asio::steady_timer watchdog_;
  asio::steady_timer wake_writer_;
  asio::steady_timer write_deadline_;         // one whole message of the node's
  asio::steady_timer socket_write_deadline_;  // one write to the socket, whoever started it
  asio::steady_timer farewell_;
  bool socket_write_pending_ = false;
  std::deque<std::string> outgoing_;
  std::size_t outgoing_bytes_ = 0;  // of the messages in outgoing_
  std::size_t in_flight_ = 0;
  std::stop_source cancel_requests_;
};

/// The relay's task: attempts, back-off and status; lives on the relay's own thread.
class Relay : public std::enable_shared_from_this<Relay> {
 public:
  Relay(asio::io_context& io, asio::thread_pool& pool, RelayConfig config,
        std::shared_ptr<RelayHandler> handler, std::shared_ptr<base::Watch<RelayLinkStatus>> status)
      : io_(io),
        pool_(pool),
        config_(std::move(config)),
        handler_(std::move(handler)),
        status_(std::move(status)),
        credentials_(config_.credentials),
        backoff_timer_(io) {}

  asio::awaitable<void> run() {
    auto self = shared_from_this();
    for (;;) {
      if (stopping_) co_return;
      publish(proto::RelayState::kConnecting, std::nullopt);
      SessionOutcome outcome = co_await attempt();
      abort_current_ = nullptr;
      if (stopping_ || outcome.kind == Kind::kStop) co_return;
      if (outcome.kind == Kind::kRefused) {
        log("error", "hub refused the node", {{"reason", outcome.reason}});
        publish(proto::RelayState::kRefused, outcome.reason);
        co_return;
      }
      if (outcome.kind == Kind::kDropped) attempt_ = 0;
      const auto delay = backoff_delay(config_.backoff_base, config_.backoff_max, attempt_);
      if (attempt_ != UINT32_MAX) ++attempt_;
      const auto delay_ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
      log("warn", "hub connection lost",
          {{"reason", outcome.reason}, {"retry_ms", static_cast<std::uint64_t>(delay_ms)}});
      publish(proto::RelayState::kBackoff, outcome.reason);
      backoff_timer_.expires_after(delay);
      co_await backoff_timer_.async_wait(kAwaitTuple);
    }
  }

  void stop() {
    stopping_ = true;
    backoff_timer_.cancel();
    if (abort_current_) abort_current_();
  }

  void publish(proto::RelayState state, std::optional<std::string> error) {
    status_->modify([&](RelayLinkStatus& status) {
      status.state = state;
      status.since = platform::unix_time_ms();
      if (error) status.last_error = std::move(*error);
    });
  }

  void mark_connected(const std::string& node_id) {
    status_->modify([&](RelayLinkStatus& status) {
      status.state = proto::RelayState::kConnected;
      status.since = platform::unix_time_ms();
      status.last_error.clear();
      if (!node_id.empty()) status.node_id = node_id;
    });
  }

  void log(std::string_view level, std::string_view message, const nlohmann::json& fields) {
    relay_log(config_.log_sink, level, message, fields);
  }

  RelayHandler& handler() { return *handler_; }
  std::shared_ptr<RelayHandler> shared_handler() { return handler_; }
  asio::thread_pool& pool() { return pool_; }

 private:
  asio::awaitable<SessionOutcome> attempt() {
    auto request = build_hub_request(config_.hub_url, credentials_, config_.name);
    if (!request) co_return SessionOutcome{Kind::kRefused, request.error()};
    LinkState link{.credentials = credentials_,
                   .min_ping_interval_ms = config_.min_ping_interval.count()};
    if (request->address.tls) {
      auto [context, trust_problem, system_verification] =
          make_tls_context(request->address.host);
      if (trust_problem) {
        log("warn", "cannot load the trusted certificates", {{"error", *trust_problem}});
      }
      auto connection = std::make_shared<Connection<TlsWs>>(
          *this, context, std::move(link), config_.write_limit, io_, *context);
      co_return co_await connect_and_serve(connection, *request, std::move(system_verification));
    }
    auto connection = std::make_shared<Connection<PlainWs>>(*this, nullptr, std::move(link),
                                                            config_.write_limit, io_);
    co_return co_await connect_and_serve(connection, *request);
  }

  template <class Ws>
  asio::awaitable<SessionOutcome> connect_and_serve(
      std::shared_ptr<Connection<Ws>> c, HubRequest request,
      std::optional<tls::SystemVerification> system_verification = std::nullopt) {
    abort_current_ = [weak = std::weak_ptr(c)] {
      if (auto connection = weak.lock()) connection->finish({Kind::kStop, ""});
    };
    // (Two statements: g++ 12 mishandles a co_await inside a conditional expression.)
    std::optional<SessionOutcome> failed = co_await connect(*c, request, system_verification);
    SessionOutcome outcome;
    if (failed) {
      outcome = std::move(*failed);
    } else {
      outcome = co_await serve(c);
    }
    // The connection's requests are cancelled and their answers dropped from here on.
    c->finish(outcome);
    credentials_ = c->link.credentials;
    co_return outcome;
  }

  /// Opens the WebSocket and says hello; gives how it failed, or none once the hello is out.
  /// `system_verification`: the system's verdict on the hub's certificate, where it gave one.
  template <class Ws>
  asio::awaitable<std::optional<SessionOutcome>> connect(
      Connection<Ws>& c, const HubRequest& request,
      std::optional<tls::SystemVerification> system_verification) {
    constexpr bool kTls = std::is_same_v<Ws, TlsWs>;
    const HubAddress& hub = request.address;
    c.watch_socket_writes();
    c.arm_connect_limit(config_.connect_limit);
    auto failed = [&](const error_code& ec) -> SessionOutcome {
      if (c.outcome) return *c.outcome;
      return SessionOutcome{Kind::kFailed, "cannot reach the hub: " + ec.message()};
    };
    auto [resolve_ec, endpoints] =
        co_await c.resolver.async_resolve(hub.host, hub.port, kAwaitTuple);
    if (resolve_ec || c.outcome) co_return failed(resolve_ec);
    auto [connect_ec, endpoint] =
        co_await beast::get_lowest_layer(c.ws).async_connect(endpoints, kAwaitTuple);
    if (connect_ec || c.outcome) co_return failed(connect_ec);
    // Frames are small and answer requests: send each at once rather than wait to fill packets.
    error_code ignored;
    beast::get_lowest_layer(c.ws).socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (kTls) {
      auto& tls = c.ws.next_layer();
      error_code not_an_address;
      asio::ip::make_address(hub.host, not_an_address);
      if (not_an_address) SSL_set_tlsext_host_name(tls.native_handle(), hub.host.c_str());
      // Where the system verifies the hub (see make_tls_context) it checks the name as well,
      // and OpenSSL never calls this.
      tls.set_verify_callback(ssl::host_name_verification(hub.host));
      auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, kAwaitTuple);
      if (tls_ec && !c.outcome && system_verification) {
        if (auto refusal = system_verification->refusal()) {
          co_return SessionOutcome{Kind::kFailed, "cannot reach the hub: " + *refusal};
        }
      }
      if (tls_ec || c.outcome) co_return failed(tls_ec);
    }
    c.ws.set_option(websocket::stream_base::decorator(
        [headers = request.headers](websocket::request_type& upgrade) {
          for (const auto& [name, value] : headers) upgrade.set(name, value);
        }));
    c.ws.read_message_max(0);  // oversize messages are skipped while reading, not refused
    c.ws.control_callback([&c](websocket::frame_type kind, beast::string_view) {
      c.rearm_watchdog();
      if (kind == websocket::frame_type::close) c.check_close_code();
    });
    websocket::response_type answer;
    auto [handshake_ec] =
        co_await c.ws.async_handshake(answer, hub.host_header, hub.target, kAwaitTuple);
    if (c.outcome) co_return *c.outcome;
    if (handshake_ec == websocket::error::upgrade_declined) {
      const unsigned status = answer.result_int();
      if (status == 401 || status == 403 || status == 404) {
        co_return SessionOutcome{
            Kind::kRefused, fmt::format("the hub refused the node (HTTP {}); pair it again", status)};
      }
      co_return SessionOutcome{Kind::kFailed, fmt::format("the hub answered HTTP {}", status)};
    }
    if (handshake_ec) co_return failed(handshake_ec);
    c.opened();

    auto hello = encode_relay_frame(RelayFrame{RelayHello{.os = config_.os,
                                                          .arch = config_.arch,
                                                          .version = config_.version,
                                                          .name = config_.name,
                                                          .providers = config_.providers}});
    if (!hello) co_return SessionOutcome{Kind::kFailed, "cannot encode hello"};
    auto failure = co_await c.write_limited(*hello, "cannot send hello: ");
    if (c.outcome) co_return *c.outcome;
    if (failure) co_return SessionOutcome{Kind::kFailed, "cannot send hello: " + *failure};
    co_return std::nullopt;
  }

  /// Reads the hub's messages until the connection ends; the writer and the watchdog run beside.
  template <class Ws>
  asio::awaitable<SessionOutcome> serve(std::shared_ptr<Connection<Ws>> c) {
    auto on_error = [](std::exception_ptr) {};  // both catch nothing that can throw
    c->rearm_watchdog();
    asio::co_spawn(io_, c->write_queued(), on_error);
    asio::co_spawn(io_, c->watch_silence(), on_error);
    beast::flat_buffer buffer;
    std::string message;
    bool oversize = false;
    for (;;) {
      auto [ec, read] = co_await c->ws.async_read_some(buffer, kReadChunk, kAwaitTuple);
      if (c->outcome) break;
      if (ec == websocket::error::closed) {
        const auto& reason = c->ws.reason();
        const auto code = reason.code == websocket::close_code::none
                              ? std::uint16_t{1005}
                              : static_cast<std::uint16_t>(reason.code);
        c->finish(close_outcome(code, std::string_view(reason.reason.data(), reason.reason.size()),
                                c->link.established));
        break;
      }
      if (is_end_of_stream(ec)) {
        c->finish(lost("the hub closed the connection", c->link.established));
        break;
      }
      if (ec) {
        c->finish(lost("connection error: " + ec.message(), c->link.established));
        break;
      }
      c->rearm_watchdog();
      if (!oversize) {
        message.append(static_cast<const char*>(buffer.data().data()), buffer.size());
        if (message.size() > kMaxHubMessageBytes) {
          oversize = true;
          message = std::string();
        }
      }
      buffer.consume(buffer.size());
      if (!c->ws.is_message_done()) continue;
      if (c->ws.got_text() && !oversize) {
        if (auto frame = parse_hub_message(message)) {
          if (auto ended = dispatch_hub_frame(*frame, c->link, *c)) c->finish(std::move(*ended));
        }
      }
      message.clear();
      oversize = false;
    }
    co_return *c->outcome;
  }

  asio::io_context& io_;
  asio::thread_pool& pool_;
  RelayConfig config_;
  std::shared_ptr<RelayHandler> handler_;
  std::shared_ptr<base::Watch<RelayLinkStatus>> status_;
  NodeCredentials credentials_;  // a pairing replaces the configured ones for later attempts
  std::uint32_t attempt_ = 0;
  bool stopping_ = false;
  std::function<void()> abort_current_;  // ends the attempt in progress, if any
  asio::steady_timer backoff_timer_;
};

template <class Ws>
void Connection<Ws>::log(std::string_view level, std::string_view message, nlohmann::json fields) {
  relay_.log(level, message, fields);
}

template <class Ws>
void Connection<Ws>::mark_connected(const std::string& node_id) {
  relay_.mark_connected(node_id);
}

template <class Ws>
void Connection<Ws>::store_pairing(const std::string& hub_id, const std::string& node_id,
                                   const std::string& node_token) {
  try {
    relay_.handler().paired(hub_id, node_id, node_token);
  } catch (const std::exception& e) {
    relay_.log("error", "cannot store the pairing", {{"error", e.what()}});
  }
}

std::string error_body(std::string_view code, std::string_view message) {
  return nlohmann::json{{"code", code}, {"message", message}, {"module", "harness/relay"}}.dump();
}

template <class Ws>
void Connection<Ws>::start_request(RelayRequest request) {
  if (in_flight_ >= kMaxRequestsInFlight) {
    RelayResponse busy{.id = request.id,
                       .status = 503,
                       .headers = {{"content-type", "application/json"}},
                       .body = error_body("unavailable", "too many relayed requests in flight")};
    if (auto frame = encode_relay_frame(RelayFrame{std::move(busy)})) send(std::move(*frame));
    return;
  }
  ++in_flight_;
  asio::post(relay_.pool(), [handler = relay_.shared_handler(), request = std::move(request),
                             cancel = cancel_requests_.get_token(),
                             weak = this->weak_from_this(), executor = ws.get_executor()]() mutable {
    if (cancel.stop_requested()) return;
    const std::string id = request.id;
    RelayResponse response;
    try {
      response = handler->handle(std::move(request), cancel);
    } catch (const std::exception& e) {
      response = RelayResponse{.status = 500,
                               .headers = {{"content-type", "application/json"}},
                               .body = error_body("internal", e.what())};
    }
    response.id = id;
    if (response.status == 0) response.status = 500;
    asio::post(executor, [weak, frame = encode_relay_frame(RelayFrame{std::move(response)})]() {
      if (auto self = weak.lock()) self->answered(frame);
    });
  });
}

}  // namespace

struct RelayHandle::Impl {
  asio::io_context io;
  asio::thread_pool pool{kWorkerThreads};
  std::shared_ptr<base::Watch<RelayLinkStatus>> status;
  std::shared_ptr<Relay> relay;
  std::thread thread;

  void stop() {
    asio::post(io, [relay = relay] { relay->stop(); });
  }

  ~Impl() {
    stop();
    if (thread.joinable()) thread.join();
    pool.stop();
    pool.join();
  }
};

RelayHandle::RelayHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RelayHandle::RelayHandle(RelayHandle&&) noexcept = default;
RelayHandle& RelayHandle::operator=(RelayHandle&&) noexcept = default;
RelayHandle::~RelayHandle() = default;

std::shared_ptr<base::Watch<RelayLinkStatus>> RelayHandle::status() const {
  return impl_->status;
}

void RelayHandle::stop() { impl_->stop(); }

RelayHandle spawn_relay(RelayConfig config, std::shared_ptr<RelayHandler> handler) {
  auto impl = std::make_unique<RelayHandle::Impl>();
  RelayLinkStatus first{.hub_url = config.hub_url, .since = platform::unix_time_ms(),
                        .state = proto::RelayState::kConnecting};
  if (const auto* paired = std::get_if<Paired>(&config.credentials)) first.node_id = paired->node_id;
  impl->status = std::make_shared<base::Watch<RelayLinkStatus>>(std::move(first));
  impl->relay = std::make_shared<Relay>(impl->io, impl->pool, std::move(config), std::move(handler),
                                        impl->status);
  asio::co_spawn(impl->io, impl->relay->run(), [relay = impl->relay](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      relay->log("error", "the hub link stopped", {{"error", e.what()}});
    }
  });
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  return RelayHandle(std::move(impl));
}

}  // namespace kiv::relay
