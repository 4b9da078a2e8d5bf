#pragma once
// HubConnection: one WebSocket connection to the hub, from the handshake to its end. Only the
// relay's own sources include this header: it brings in Asio and Beast.
//
//   auto c = std::make_shared<HubConnection<PlainWs>>(relay, nullptr, link, write_limit, io);
//   if (auto failed = co_await c->connect(request, std::nullopt, connect_limit, hello)) ...;
//   SessionOutcome outcome = co_await c->serve();

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "relay/src/dispatch.hpp"
#include "relay/src/hub_request.hpp"
#include "relay/src/messages.hpp"
#include "relay/src/relay_services.hpp"
#include "relay/src/session_outcome.hpp"
#include "tls/src/system_verification.hpp"

namespace kiv::relay {

/// Awaits an operation and gives its error code with its results instead of throwing.
inline constexpr auto kAwaitTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

/// The hub socket's rate policy, which never limits: it only tells when a write to the socket
/// starts and ends. Beast writes Pongs, Close frames and TLS records on its own, inside a read,
/// and those writes need the write limit as much as the node's frames do.
class SocketWriteWatch {
 public:
  std::function<void(bool writing)> on_change;

 private:
  friend class boost::beast::rate_policy_access;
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

using HubSocket = boost::beast::basic_stream<boost::asio::ip::tcp, boost::asio::any_io_executor,
                                             SocketWriteWatch>;
/// The WebSocket of a ws:// hub, and that of a wss:// hub.
using PlainWs = boost::beast::websocket::stream<HubSocket>;
using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<HubSocket>>;

/// One connection to the hub: its socket, its outgoing queue, its timers and its requests. All of
/// it runs on the relay's thread but the requests, which run on workers and post their answers
/// back. Once `finish` has set the outcome, every wait ends and nothing more is sent but a
/// farewell Close; answers that come back later are dropped.
template <class Ws>
class HubConnection final : public DispatchTarget,
                            public std::enable_shared_from_this<HubConnection<Ws>> {
 public:
  /// `keep_alive` holds what the stream refers to (the TLS context); `ws_args` make the stream.
  template <class... Args>
  HubConnection(RelayServices& relay, std::shared_ptr<void> keep_alive, LinkState link,
                std::chrono::milliseconds write_limit, Args&&... ws_args)
      : relay_(relay),
        keep_alive_(std::move(keep_alive)),
        ws_(std::forward<Args>(ws_args)...),
        resolver_(ws_.get_executor()),
        link_(std::move(link)),
        write_limit_(write_limit),
        deadline_(ws_.get_executor()),
        watchdog_(ws_.get_executor()),
        wake_writer_(ws_.get_executor()),
        write_deadline_(ws_.get_executor()),
        socket_write_deadline_(ws_.get_executor()),
        farewell_(ws_.get_executor()) {}

  /// Opens the WebSocket within `connect_limit` and says `hello`; gives how it failed, or none
  /// once the hello is out. `system_verification`: the system's verdict on the hub's
  /// certificate, where it gave one.
  boost::asio::awaitable<std::optional<SessionOutcome>> connect(
      const HubRequest& request, std::optional<tls::SystemVerification> system_verification,
      std::chrono::milliseconds connect_limit, const RelayHello& hello);

  /// Reads the hub's messages until the connection ends; the writer and the watchdog run beside.
  boost::asio::awaitable<SessionOutcome> serve();

  /// Ends the connection with `result` (the first outcome wins) and unblocks every wait.
  void finish(SessionOutcome result);

  /// The credentials for the next connection: a pairing on this one replaces the relay's.
  const NodeCredentials& credentials() const { return link_.credentials; }

  // DispatchTarget
  void log(std::string_view level, std::string_view message, nlohmann::json fields) override;
  void mark_connected(const std::string& node_id) override;
  void store_pairing(const std::string& hub_id, const std::string& node_id,
                     const std::string& node_token) override;
  void send(std::string message) override;
  void start_request(RelayRequest request) override;

 private:
  void close_socket();
  SessionOutcome stalled(std::string_view failure_prefix) const;
  void watch_socket_writes();
  void on_socket_write(bool writing);
  void check_close_code();
  void arm_connect_limit(std::chrono::milliseconds limit);
  void opened();
  boost::asio::awaitable<std::optional<std::string>> write_limited(const std::string& message,
                                                                   std::string failure_prefix);
  void rearm_watchdog();
  boost::asio::awaitable<void> watch_silence();
  boost::asio::awaitable<void> write_queued();
  void answered(std::optional<std::string> frame);

  RelayServices& relay_;
  std::shared_ptr<void> keep_alive_;  // the TLS context, which must outlive the stream
  Ws ws_;
  boost::asio::ip::tcp::resolver resolver_;
  LinkState link_;
  bool open_ = false;  // the handshake succeeded
  std::optional<SessionOutcome> outcome_;
  std::chrono::milliseconds write_limit_;
  boost::asio::steady_timer deadline_;
  boost::asio::steady_timer watchdog_;
  boost::asio::steady_timer wake_writer_;
  boost::asio::steady_timer write_deadline_;         // one whole message of the node's
  boost::asio::steady_timer socket_write_deadline_;  // one write to the socket, whoever started it
  boost::asio::steady_timer farewell_;
  bool socket_write_pending_ = false;
  std::deque<std::string> outgoing_;
  std::size_t outgoing_bytes_ = 0;  // of the messages in outgoing_
  std::size_t in_flight_ = 0;
  std::stop_source cancel_requests_;
};

extern template class HubConnection<PlainWs>;
extern template class HubConnection<TlsWs>;

}  // namespace kiv::relay
