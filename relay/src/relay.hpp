#pragma once
// The hub link: one long-lived WebSocket from this node to its account's hub that says hello,
// answers heartbeats, runs the requests the hub relays, and reconnects with back-off.
//
//   RelayHandle relay = spawn_relay(config, handler);  // returns at once
//   relay.status()->get().state;                        // CONNECTING, CONNECTED, ...
//   relay.stop();                                       // returns at once; the destructor joins

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/src/watch.hpp"
#include "proto/src/messages.hpp"
#include "relay/src/dispatch.hpp"
#include "relay/src/hub_request.hpp"
#include "relay/src/messages.hpp"
#include "relay/src/relay_log.hpp"

namespace kiv::relay {

/// How the relay connects and what it announces; fixed for the relay's life.
struct RelayConfig {
  std::string hub_url;  // ws:// (this machine only) or wss://
  std::string os;
  std::string arch;
  std::string version;
  std::string name;  // announced in the handshake and the hello; empty: none
  std::vector<std::string> providers;
  NodeCredentials credentials;
  std::chrono::nanoseconds backoff_base = std::chrono::milliseconds(500);
  std::chrono::nanoseconds backoff_max = std::chrono::seconds(60);
  log::LogSink log_sink = log::process_sink();
  /// Time for one whole connection attempt (resolve, TCP, TLS, handshake).
  std::chrono::milliseconds connect_limit = std::chrono::seconds(20);
  /// Time for any one write to the hub; a hub that stops reading cannot wedge the node longer.
  std::chrono::milliseconds write_limit = std::chrono::seconds(20);
  /// The shortest ping interval a hub may ask for; a shorter one is raised to it, so that the
  /// silence watchdog (two intervals) cannot fire between two pings that arrive on time.
  std::chrono::milliseconds min_ping_interval = std::chrono::milliseconds(kMinPingIntervalMs);
};

/// The link's state as the relay publishes it.
struct RelayLinkStatus {
  std::string hub_url{};
  std::string node_id{};
  std::string last_error{};
  std::int64_t since = 0;  // Unix milliseconds when `state` began
  proto::RelayState state = proto::RelayState::kUnspecified;
  bool operator==(const RelayLinkStatus&) const = default;
};

/// How the relay reaches the daemon. Called from several threads at once.
class RelayHandler {
 public:
  virtual ~RelayHandler() = default;
  /// Answers one relayed request (on a worker thread). `cancel` is requested when the
  /// connection that carried the request ends: the answer would be dropped anyway.
  virtual RelayResponse handle(RelayRequest request, std::stop_token cancel) = 0;
  /// Stores a pairing that the hub completed (on the relay's own thread, while it waits).
  virtual void paired(const std::string& hub_id, const std::string& node_id,
                      const std::string& node_token) = 0;
};

/// At most this many relayed requests run at once on one connection; more are answered 503.
inline constexpr std::size_t kMaxRequestsInFlight = 32;
/// At most this many frames, and this many bytes of them, wait for the hub; more end the
/// connection.
inline constexpr std::size_t kMaxQueuedFrames = 256;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

/// A running relay. Destroying it stops the relay and joins its threads.
class RelayHandle {
 public:
  RelayHandle(RelayHandle&&) noexcept;
  RelayHandle& operator=(RelayHandle&&) noexcept;
  ~RelayHandle();

  /// The link's status, to read and wait on (only the relay sets it); it stays readable after
  /// the relay has ended.
  std::shared_ptr<base::Watch<RelayLinkStatus>> status() const;
  /// Asks the relay to stop and returns at once; a relay that has ended ignores it.
  void stop();

 private:
  friend RelayHandle spawn_relay(RelayConfig config, std::shared_ptr<RelayHandler> handler);
  struct Impl;
  explicit RelayHandle(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// Starts the relay on its own thread; the status starts as CONNECTING. Never fails.
RelayHandle spawn_relay(RelayConfig config, std::shared_ptr<RelayHandler> handler);

}  // namespace kiv::relay
