#include "relay/src/hub_connection.hpp"

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <type_traits>

#include <fmt/format.h>

#include "relay/src/hub_message_assembly.hpp"
#include "relay/src/relayed_request.hpp"
#include "relay/src/status_codes.hpp"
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

constexpr std::size_t kReadChunk = 64 * 1024;
/// How long a stopping relay waits to say goodbye with a Close before it drops the socket.
constexpr auto kFarewellLimit = std::chrono::seconds(2);

bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == beast::http::error::end_of_stream ||
         ec == ssl::error::stream_truncated;
}

/// Whether the hub's answer to the handshake refuses this node rather than failing for now.
bool refuses_the_node(unsigned status) {
  return status == http_status::kUnauthorized || status == http_status::kForbidden ||
         status == http_status::kNotFound;
}

}  // namespace

template <class Ws>
void HubConnection<Ws>::finish(SessionOutcome result) {
  if (outcome_) return;
  outcome_ = std::move(result);
  cancel_requests_.request_stop();
  deadline_.cancel();
  watchdog_.cancel();
  resolver_.cancel();
  if (outcome_->kind == Kind::kStop && open_) {
    // The writer says goodbye; the farewell timer drops the socket if the hub dawdles.
    wake_writer_.cancel();
    farewell_.expires_after(kFarewellLimit);
    farewell_.async_wait([self = this->shared_from_this()](error_code) { self->close_socket(); });
    return;
  }
  close_socket();
}

template <class Ws>
void HubConnection<Ws>::close_socket() {
  error_code ignored;
  // Pending reads and writes are cancelled before the close: closing a socket under a send
  // that the peer never drains corrupts wine's heap, and the cancel costs nothing elsewhere.
  beast::get_lowest_layer(ws_).socket().cancel(ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
  wake_writer_.cancel();
  write_deadline_.cancel();
  socket_write_deadline_.cancel();
  farewell_.cancel();
}

/// How a write that outlasted the write limit ends the connection.
template <class Ws>
SessionOutcome HubConnection<Ws>::stalled(std::string_view failure_prefix) const {
  return lost(fmt::format("{}the hub took no data for {} ms", failure_prefix, write_limit_.count()),
              link_.established);
}

/// Times every write to the socket from here on, whoever starts it.
template <class Ws>
void HubConnection<Ws>::watch_socket_writes() {
  beast::get_lowest_layer(ws_).rate_policy().on_change =
      [weak = this->weak_from_this()](bool writing) {
        if (auto self = weak.lock()) self->on_socket_write(writing);
      };
}

/// A write to the socket started or ended. One that outlasts the write limit ends the
/// connection: a hub that stops reading must not hold a Pong, and the read behind it, for ever.
template <class Ws>
void HubConnection<Ws>::on_socket_write(bool writing) {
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
template <class Ws>
void HubConnection<Ws>::check_close_code() {
  const std::uint16_t code = ws_.reason().code;
  if (code == websocket::close_code::none || is_valid_close_code(code)) return;
  finish(lost("connection error: " + error_code(websocket::error::bad_close_code).message(),
              link_.established));
}

/// Limits the connection attempt; when the limit passes first, it fails.
template <class Ws>
void HubConnection<Ws>::arm_connect_limit(std::chrono::milliseconds limit) {
  deadline_.expires_after(limit);
  deadline_.async_wait([weak = this->weak_from_this()](error_code ec) {
    auto self = weak.lock();
    if (ec || !self || self->open_) return;
    self->finish({Kind::kFailed, "the hub did not answer in time"});
  });
}

template <class Ws>
void HubConnection<Ws>::opened() {
  open_ = true;
  deadline_.cancel();
}

/// Writes one text message, the whole of it within the write limit (each write to the socket
/// is timed as well, by on_socket_write); gives the failure's text. A message that outlasts
/// the limit ends the connection with `failure_prefix` and the time-out.
template <class Ws>
asio::awaitable<std::optional<std::string>> HubConnection<Ws>::write_limited(
    const std::string& message, std::string failure_prefix) {
  write_deadline_.expires_after(write_limit_);
  write_deadline_.async_wait(
      [weak = this->weak_from_this(), prefix = std::move(failure_prefix)](error_code ec) {
        auto self = weak.lock();
        if (ec || !self) return;
        self->finish(self->stalled(prefix));
      });
  ws_.text(true);
  auto [ec, written] = co_await ws_.async_write(asio::buffer(message), kAwaitTuple);
  write_deadline_.cancel();
  if (ec) co_return ec.message();
  co_return std::nullopt;
}

template <class Ws>
void HubConnection<Ws>::rearm_watchdog() {
  const auto interval = static_cast<std::uint64_t>(link_.ping_interval_ms);
  watchdog_.expires_after(std::chrono::milliseconds(2 * interval));
}

/// Ends the connection when nothing at all happened for two ping intervals.
template <class Ws>
asio::awaitable<void> HubConnection<Ws>::watch_silence() {
  auto self = this->shared_from_this();
  for (;;) {
    co_await watchdog_.async_wait(kAwaitTuple);
    if (outcome_) co_return;
    if (watchdog_.expiry() <= std::chrono::steady_clock::now()) {
      finish(lost("the hub went silent (no ping for two intervals)", link_.established));
      co_return;
    }
  }
}

/// Writes the queued frames one at a time; on a stop, says goodbye with a Close.
template <class Ws>
asio::awaitable<void> HubConnection<Ws>::write_queued() {
  auto self = this->shared_from_this();
  for (;;) {
    if (outcome_) {
      if (outcome_->kind == Kind::kStop && open_) {
        co_await ws_.async_close(websocket::close_reason(websocket::close_code::none), kAwaitTuple);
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
    if (outcome_) continue;
    if (failure) {
      finish(lost("cannot write to the hub: " + *failure, link_.established));
      co_return;
    }
    rearm_watchdog();
  }
}

template <class Ws>
asio::awaitable<std::optional<SessionOutcome>> HubConnection<Ws>::connect(
    const HubRequest& request, std::optional<tls::SystemVerification> system_verification,
    std::chrono::milliseconds connect_limit, const RelayHello& hello) {
  const HubAddress& hub = request.address;
  watch_socket_writes();
  arm_connect_limit(connect_limit);
  auto failed = [&](const error_code& ec) -> SessionOutcome {
    if (outcome_) return *outcome_;
    return SessionOutcome{Kind::kFailed, "cannot reach the hub: " + ec.message()};
  };
  auto [resolve_ec, endpoints] = co_await resolver_.async_resolve(hub.host, hub.port, kAwaitTuple);
  if (resolve_ec || outcome_) co_return failed(resolve_ec);
  auto [connect_ec, endpoint] =
      co_await beast::get_lowest_layer(ws_).async_connect(endpoints, kAwaitTuple);
  if (connect_ec || outcome_) co_return failed(connect_ec);
  // Frames are small and answer requests: send each at once rather than wait to fill packets.
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
  if constexpr (std::is_same_v<Ws, TlsWs>) {
    auto& tls = ws_.next_layer();
    error_code not_an_address;
    asio::ip::make_address(hub.host, not_an_address);
    if (not_an_address) SSL_set_tlsext_host_name(tls.native_handle(), hub.host.c_str());
    // Where the system verifies the hub (see make_tls_context) it checks the name as well,
    // and OpenSSL never calls this.
    tls.set_verify_callback(ssl::host_name_verification(hub.host));
    auto [tls_ec] = co_await tls.async_handshake(ssl::stream_base::client, kAwaitTuple);
    if (tls_ec && !outcome_ && system_verification) {
      if (auto refusal = system_verification->refusal()) {
        co_return SessionOutcome{Kind::kFailed, "cannot reach the hub: " + *refusal};
      }
    }
    if (tls_ec || outcome_) co_return failed(tls_ec);
  }
  ws_.set_option(websocket::stream_base::decorator(
      [headers = request.headers](websocket::request_type& upgrade) {
        for (const auto& [name, value] : headers) upgrade.set(name, value);
      }));
  ws_.read_message_max(0);  // oversize messages are skipped while reading, not refused
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    rearm_watchdog();
    if (kind == websocket::frame_type::close) check_close_code();
  });
  websocket::response_type answer;
  auto [handshake_ec] =
      co_await ws_.async_handshake(answer, hub.host_header, hub.target, kAwaitTuple);
  if (outcome_) co_return *outcome_;
  if (handshake_ec == websocket::error::upgrade_declined) {
    const unsigned status = answer.result_int();
    if (refuses_the_node(status)) {
      co_return SessionOutcome{
          Kind::kRefused, fmt::format("the hub refused the node (HTTP {}); pair it again", status)};
    }
    co_return SessionOutcome{Kind::kFailed, fmt::format("the hub answered HTTP {}", status)};
  }
  if (handshake_ec) co_return failed(handshake_ec);
  opened();

  auto hello_text = encode_relay_frame(RelayFrame{hello});
  if (!hello_text) co_return SessionOutcome{Kind::kFailed, "cannot encode hello"};
  auto failure = co_await write_limited(*hello_text, "cannot send hello: ");
  if (outcome_) co_return *outcome_;
  if (failure) co_return SessionOutcome{Kind::kFailed, "cannot send hello: " + *failure};
  co_return std::nullopt;
}

template <class Ws>
asio::awaitable<SessionOutcome> HubConnection<Ws>::serve() {
  auto self = this->shared_from_this();
  rearm_watchdog();
  const auto executor = ws_.get_executor();
  asio::co_spawn(executor, write_queued(), TaskEndLogger(relay_, "writer"));
  asio::co_spawn(executor, watch_silence(), TaskEndLogger(relay_, "watchdog"));
  beast::flat_buffer buffer;
  HubMessageAssembly assembly;
  for (;;) {
    auto [ec, read] = co_await ws_.async_read_some(buffer, kReadChunk, kAwaitTuple);
    if (outcome_) break;
    if (ec == websocket::error::closed) {
      const auto& reason = ws_.reason();
      const auto code = reason.code == websocket::close_code::none
                            ? close_code::kNoStatus
                            : static_cast<std::uint16_t>(reason.code);
      finish(close_outcome(code, std::string_view(reason.reason.data(), reason.reason.size()),
                           link_.established));
      break;
    }
    if (is_end_of_stream(ec)) {
      finish(lost("the hub closed the connection", link_.established));
      break;
    }
    if (ec) {
      finish(lost("connection error: " + ec.message(), link_.established));
      break;
    }
    rearm_watchdog();
    assembly.add(std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()));
    buffer.consume(buffer.size());
    if (!ws_.is_message_done()) continue;
    if (auto text = assembly.complete(ws_.got_text())) {
      if (auto frame = parse_hub_message(*text)) {
        if (auto ended = dispatch_hub_frame(*frame, link_, *this)) finish(std::move(*ended));
      }
    }
  }
  co_return *outcome_;
}

template <class Ws>
void HubConnection<Ws>::log(std::string_view level, std::string_view message,
                            nlohmann::json fields) {
  relay_.log(level, message, fields);
}

template <class Ws>
void HubConnection<Ws>::mark_connected(const std::string& node_id) {
  relay_.mark_connected(node_id);
}

template <class Ws>
void HubConnection<Ws>::store_pairing(const std::string& hub_id, const std::string& node_id,
                                      const std::string& node_token) {
  try {
    relay_.handler()->paired(hub_id, node_id, node_token);
  } catch (const std::exception& e) {
    relay_.log("error", "cannot store the pairing", {{"error", e.what()}});
  }
}

template <class Ws>
void HubConnection<Ws>::send(std::string message) {
  if (outcome_) return;
  if (outgoing_.size() >= kMaxQueuedFrames || outgoing_bytes_ + message.size() > kMaxQueuedBytes) {
    finish(lost("too many frames waiting for the hub", link_.established));
    return;
  }
  outgoing_bytes_ += message.size();
  outgoing_.push_back(std::move(message));
  wake_writer_.cancel();
}

template <class Ws>
void HubConnection<Ws>::start_request(RelayRequest request) {
  if (in_flight_ >= kMaxRequestsInFlight) {
    if (auto frame = busy_answer(request.id)) send(std::move(*frame));
    return;
  }
  ++in_flight_;
  relay_.run_on_worker([handler = relay_.handler(), request = std::move(request),
                        cancel = cancel_requests_.get_token(), weak = this->weak_from_this(),
                        executor = ws_.get_executor()]() mutable {
    if (cancel.stop_requested()) return;
    auto frame = answer_relayed_request(*handler, std::move(request), cancel);
    asio::post(executor, [weak, frame = std::move(frame)]() {
      if (auto self = weak.lock()) self->answered(frame);
    });
  });
}

/// A relayed answer is back from a worker.
template <class Ws>
void HubConnection<Ws>::answered(std::optional<std::string> frame) {
  --in_flight_;
  if (frame) send(std::move(*frame));
}

template class HubConnection<PlainWs>;
template class HubConnection<TlsWs>;

}  // namespace kiv::relay
