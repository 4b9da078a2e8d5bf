#pragma once
// TestHub: a WebSocket server on 127.0.0.1:0 that plays the account's hub for the relay's
// tests. Each connection runs a script on its own thread with blocking calls.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::relay::testing {

/// What the node sent in its handshake.
struct Handshake {
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
};

/// One connection as a script sees it. Every call blocks; a failed call gives false / none.
class HubConnection {
 public:
  virtual ~HubConnection() = default;
  /// Reads the upgrade request (recorded on the hub) without answering it.
  virtual std::optional<Handshake> read_handshake() = 0;
  /// Completes the handshake read by read_handshake.
  virtual bool accept() = 0;
  /// Answers the handshake with an HTTP status instead, then closes.
  virtual void decline(unsigned status) = 0;
  /// The next text message; binary messages are skipped. None when the connection ended.
  virtual std::optional<std::string> read_text() = 0;
  /// read_text parsed as JSON (none when the connection ended).
  std::optional<nlohmann::json> read_json();
  virtual bool send_text(const std::string& text) = 0;
  virtual bool send_binary(const std::string& bytes) = 0;
  virtual bool ping(const std::string& payload) = 0;
  /// `count` Pings (`payload` at most 125 bytes) in one write, as fast as a flooding hub sends.
  virtual bool ping_burst(const std::string& payload, std::size_t count) = 0;
  /// A WebSocket Close with `code` and `reason`, or without a code.
  virtual void close(std::optional<std::uint16_t> code, const std::string& reason = "") = 0;
  /// Drops the TCP connection without a Close.
  virtual void drop() = 0;
  /// Reads until the node ends the connection; gives the close code the node sent (0: none
  /// or no Close at all).
  virtual std::uint16_t wait_until_closed() = 0;
  /// Blocks without reading until the hub stops (a hub that stopped reading).
  virtual void stall() = 0;
};

using HubScript = std::function<void(HubConnection&)>;

/// The server. Scripts are taken in order, one per accepted connection; once they run out,
/// the last one repeats.
class TestHub {
 public:
  struct Tls {
    std::string cert_file;  // PEM chain of the server
    std::string key_file;
  };
  explicit TestHub(std::vector<HubScript> scripts, std::optional<Tls> tls = std::nullopt);
  ~TestHub();
  TestHub(const TestHub&) = delete;
  TestHub& operator=(const TestHub&) = delete;

  std::uint16_t port() const;
  /// "ws://127.0.0.1:{port}{path}" (or wss:// with TLS).
  std::string url(const std::string& path = "/connect") const;
  /// The handshakes read so far.
  std::vector<Handshake> handshakes() const;
  /// Waits until at least `count` connections were accepted; false at the deadline.
  bool wait_for_connections(std::size_t count, std::chrono::milliseconds limit);
  /// Closes every connection and stops accepting; joins the scripts.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kiv::relay::testing
