#include "relay/tests/test_hub.hpp"

#include <array>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fmt/format.h>

namespace kiv::relay::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

/// Shared between the hub and its connections: the handshakes and the stop signal.
struct HubState {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<Handshake> handshakes;
  std::size_t accepted = 0;
  bool stopped = false;
};

/// The hub's end of one TCP connection. Its shutdown and its close take one lock: the hub's stop
/// shuts the socket down from another thread to unblock a script, while the script's drop, or
/// Beast's teardown, may be closing it there.
class HubSocket : public tcp::socket {
 public:
  explicit HubSocket(tcp::socket socket)
      : tcp::socket(std::move(socket)), lock_(std::make_unique<std::mutex>()) {}

  /// Ends both directions, unless the socket is closed already.
  void shut_down() {
    std::lock_guard hold(*lock_);
    error_code ignored;
    if (is_open()) shutdown(shutdown_both, ignored);
  }

  /// Hides the socket's own close, so that every close here takes the lock.
  void close(error_code& ec) {
    std::lock_guard hold(*lock_);
    tcp::socket::close(ec);
  }

 private:
  std::unique_ptr<std::mutex> lock_;  // a unique_ptr keeps the socket movable
};

/// Beast's teardown of a server's TCP stream, found for HubSocket by argument-dependent lookup
/// in place of Beast's own: the send side shut, the peer's rest read up to its end, then the
/// close, which here takes the socket's lock.
void teardown(beast::role_type role, HubSocket& socket, error_code& ec) {
  if (role == beast::role_type::server) socket.shutdown(tcp::socket::shutdown_send, ec);
  std::array<char, 2048> rest;
  for (std::size_t got = 1; !ec && got > 0;) got = socket.read_some(asio::buffer(rest), ec);
  if (ec && ec != asio::error::eof) return;
  ec = {};
  socket.close(ec);
}

template <class Stream>
class Connection final : public HubConnection {
 public:
  Connection(HubState& state, Stream stream) : state_(state), ws_(std::move(stream)) {}

  std::optional<Handshake> read_handshake() override {
    error_code ec;
    http::read(ws_.next_layer(), buffer_, upgrade_, ec);
    if (ec) return std::nullopt;
    Handshake handshake{.target = std::string(upgrade_.target()), .headers = {}};
    for (const auto& field : upgrade_) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      handshake.headers[name] = std::string(field.value());
    }
    {
      std::lock_guard lock(state_.mu);
      state_.handshakes.push_back(handshake);
    }
    state_.changed.notify_all();
    return handshake;
  }

  bool accept() override {
    error_code ec;
    ws_.accept(upgrade_, ec);
    return !ec;
  }

  void decline(unsigned status) override {
    http::response<http::string_body> answer{static_cast<http::status>(status), 11};
    answer.body() = "no";
    answer.prepare_payload();
    error_code ec;
    http::write(ws_.next_layer(), answer, ec);
    drop();
  }

  std::optional<std::string> read_text() override {
    for (;;) {
      beast::flat_buffer message;
      error_code ec;
      ws_.read(message, ec);
      if (ec) return std::nullopt;
      if (ws_.got_text()) return beast::buffers_to_string(message.data());
    }
  }

  bool send_text(const std::string& text) override {
    error_code ec;
    ws_.text(true);
    ws_.write(asio::buffer(text), ec);
    return !ec;
  }

  bool send_binary(const std::string& bytes) override {
    error_code ec;
    ws_.binary(true);
    ws_.write(asio::buffer(bytes), ec);
    return !ec;
  }

  bool ping(const std::string& payload) override {
    error_code ec;
    ws_.ping(websocket::ping_data(payload.c_str()), ec);
    return !ec;
  }

  bool ping_burst(const std::string& payload, std::size_t count) override {
    // A server's frame is not masked: FIN and the Ping opcode, the length, the payload.
    const std::string frame = std::string{'\x89', static_cast<char>(payload.size())} + payload;
    std::string frames;
    frames.reserve(frame.size() * count);
    for (std::size_t i = 0; i < count; ++i) frames += frame;
    error_code ec;
    asio::write(ws_.next_layer(), asio::buffer(frames), ec);
    return !ec;
  }

  void close(std::optional<std::uint16_t> code, const std::string& reason) override {
    websocket::close_reason why;
    if (code) why = websocket::close_reason(static_cast<websocket::close_code>(*code), reason);
    error_code ec;
    ws_.close(why, ec);
  }

  void drop() override {
    HubSocket& socket = beast::get_lowest_layer(ws_);
    socket.shut_down();
    error_code ignored;
    socket.close(ignored);
  }

  std::uint16_t wait_until_closed() override {
    for (;;) {
      beast::flat_buffer message;
      error_code ec;
      ws_.read(message, ec);
      if (ec == websocket::error::closed) return static_cast<std::uint16_t>(ws_.reason().code);
      if (ec) return 0;
    }
  }

  void stall() override {
    std::unique_lock lock(state_.mu);
    state_.changed.wait(lock, [&] { return state_.stopped; });
  }

  /// The server side of TLS, before the script runs (TLS streams only).
  bool tls_handshake() {
    error_code ec;
    ws_.next_layer().handshake(ssl::stream_base::server, ec);
    return !ec;
  }

  /// Unblocks every call of the script (from the hub's stop).
  void interrupt() { beast::get_lowest_layer(ws_).shut_down(); }

 private:
  HubState& state_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  http::request<http::empty_body> upgrade_;
};

}  // namespace

std::optional<nlohmann::json> HubConnection::read_json() {
  auto text = read_text();
  if (!text) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

struct TestHub::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<ssl::context> tls;
  std::vector<HubScript> scripts;
  HubState state;
  std::thread accept_thread;
  std::mutex connections_mu;
  std::vector<std::function<void()>> interrupts;
  std::vector<std::thread> connection_threads;

  void accept_loop() {
    for (std::size_t index = 0;; ++index) {
      error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec) return;
      socket.set_option(tcp::no_delay(true), ec);
      {
        std::lock_guard lock(state.mu);
        if (state.stopped) return;
        ++state.accepted;
      }
      state.changed.notify_all();
      const HubScript& script = scripts[std::min(index, scripts.size() - 1)];
      std::lock_guard lock(connections_mu);
      if (tls) {
        beast::ssl_stream<HubSocket> stream(HubSocket(std::move(socket)), *tls);
        auto connection =
            std::make_shared<Connection<beast::ssl_stream<HubSocket>>>(state, std::move(stream));
        interrupts.push_back([connection] { connection->interrupt(); });
        connection_threads.emplace_back([connection, &script] {
          if (connection->tls_handshake()) script(*connection);
        });
      } else {
        auto connection =
            std::make_shared<Connection<HubSocket>>(state, HubSocket(std::move(socket)));
        interrupts.push_back([connection] { connection->interrupt(); });
        connection_threads.emplace_back([connection, &script] { script(*connection); });
      }
    }
  }
};

TestHub::TestHub(std::vector<HubScript> scripts, std::optional<Tls> tls)
    : impl_(std::make_unique<Impl>()) {
  impl_->scripts = std::move(scripts);
  if (tls) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(tls->cert_file);
    impl_->tls->use_private_key_file(tls->key_file, ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

TestHub::~TestHub() { stop(); }

std::uint16_t TestHub::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string TestHub::url(const std::string& path) const {
  return fmt::format("{}://127.0.0.1:{}{}", impl_->tls ? "wss" : "ws", port(), path);
}

std::vector<Handshake> TestHub::handshakes() const {
  std::lock_guard lock(impl_->state.mu);
  return impl_->state.handshakes;
}

bool TestHub::wait_for_connections(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->state.mu);
  return impl_->state.changed.wait_for(lock, limit, [&] { return impl_->state.accepted >= count; });
}

void TestHub::stop() {
  {
    std::lock_guard lock(impl_->state.mu);
    if (impl_->state.stopped) return;
    impl_->state.stopped = true;
  }
  impl_->state.changed.notify_all();
  error_code ignored;
  // Wakes the blocking accept with a connection of our own, then closes the acceptor.
  {
    tcp::socket poke(impl_->io);
    poke.connect(impl_->acceptor.local_endpoint(), ignored);
  }
  impl_->accept_thread.join();
  impl_->acceptor.close(ignored);
  std::lock_guard lock(impl_->connections_mu);
  for (auto& interrupt : impl_->interrupts) interrupt();
  for (auto& thread : impl_->connection_threads) thread.join();
}

}  // namespace kiv::relay::testing
