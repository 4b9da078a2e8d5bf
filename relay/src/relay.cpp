/*
 * Runs the hub link on its own io_context thread: spawn_relay builds the status Watch and a Relay,
 * spawns its run coroutine and starts the thread. run loops over connection attempts, publishing
 * CONNECTING each time, and then either ends on a stop or a refusal or waits a back-off delay
 * before the next try. Each attempt builds the handshake, picks a TLS or a plain HubConnection and
 * hands it to connect_and_serve, which stores an abort callback for stop and keeps the credentials
 * the connection ends with. Relayed work is posted to a four-thread pool, and destroying the
 * handle stops the relay and joins the thread and the pool.
 */
#include "relay/src/relay.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "platform/src/clock.hpp"
#include "relay/src/backoff.hpp"
#include "relay/src/hub_connection.hpp"
#include "relay/src/relay_services.hpp"
#include "relay/src/tls_context.hpp"

namespace kiv::relay {
namespace {

namespace asio = boost::asio;
using Kind = SessionOutcome::Kind;

constexpr std::size_t kWorkerThreads = 4;

/// The relay's task: attempts, back-off and status; lives on the relay's own thread.
class Relay final : public RelayServices, public std::enable_shared_from_this<Relay> {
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
    // Keeps the Relay alive for as long as the coroutine runs, across every suspension.
    auto self = shared_from_this();
    for (;;) {
      if (stopping_) co_return;
      publish(proto::RelayState::kConnecting, std::nullopt);
      SessionOutcome outcome = co_await attempt();
      abort_current_ = nullptr;
      if (stopping_ || outcome.kind == Kind::kStop) co_return;
      // A refusal ends the relay for good: the status stays REFUSED and no retry is scheduled.
      if (outcome.kind == Kind::kRefused) {
        log("error", "hub refused the node", {{"reason", outcome.reason}});
        publish(proto::RelayState::kRefused, outcome.reason);
        co_return;
      }
      // A kDropped outcome restarts the count from zero, while other failures keep adding to it,
      // so delays grow over consecutive failed attempts; the count stops at UINT32_MAX instead of
      // wrapping.
      if (outcome.kind == Kind::kDropped) attempt_ = 0;
      const auto delay = backoff_delay(config_.backoff_base, config_.backoff_max, attempt_);
      if (attempt_ != UINT32_MAX) ++attempt_;
      const auto delay_ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
      log("warn", "hub connection lost",
          {{"reason", outcome.reason}, {"retry_ms", static_cast<std::uint64_t>(delay_ms)}});
      publish(proto::RelayState::kBackoff, outcome.reason);
      backoff_timer_.expires_after(delay);
      // stop cancels this timer, which ends the wait early, and the stopping_ check at the top of
      // the loop then returns.
      co_await backoff_timer_.async_wait(kAwaitTuple);
    }
  }

  // Reached through the post in RelayHandle::Impl::stop, so it runs on the io_context thread, the
  // same thread that runs run.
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

  // Unlike publish, this clears last_error; an empty node_id leaves the node id already published
  // in place.
  void mark_connected(const std::string& node_id) override {
    status_->modify([&](RelayLinkStatus& status) {
      status.state = proto::RelayState::kConnected;
      status.since = platform::unix_time_ms();
      status.last_error.clear();
      if (!node_id.empty()) status.node_id = node_id;
    });
  }

  void log(std::string_view level, std::string_view message,
           const nlohmann::json& fields) override {
    relay_log(config_.log_sink, level, message, fields);
  }

  const std::shared_ptr<RelayHandler>& handler() override { return handler_; }
  void run_on_worker(std::function<void()> job) override { asio::post(pool_, std::move(job)); }

 private:
  asio::awaitable<SessionOutcome> attempt() {
    auto request = build_hub_request(config_.hub_url, credentials_, config_.name);
    // A handshake that cannot be built, such as a bad URL or a refused header, counts as a
    // refusal, so run stops instead of retrying.
    if (!request) co_return SessionOutcome{Kind::kRefused, request.error()};
    LinkState link{.credentials = credentials_,
                   .min_ping_interval_ms = config_.min_ping_interval.count()};
    if (request->address.tls) {
      auto [context, trust_problem, system_verification] = make_tls_context(request->address.host);
      if (trust_problem) {
        log("warn", "cannot load the trusted certificates", {{"error", *trust_problem}});
      }
      auto connection = std::make_shared<HubConnection<TlsWs>>(*this, context, std::move(link),
                                                               config_.write_limit, io_, *context);
      co_return co_await connect_and_serve(connection, *request, std::move(system_verification));
    }
    auto connection = std::make_shared<HubConnection<PlainWs>>(*this, nullptr, std::move(link),
                                                               config_.write_limit, io_);
    co_return co_await connect_and_serve(connection, *request);
  }

  template <class Ws>
  asio::awaitable<SessionOutcome> connect_and_serve(
      std::shared_ptr<HubConnection<Ws>> c, HubRequest request,
      std::optional<tls::SystemVerification> system_verification = std::nullopt) {
    // The callback holds only a weak pointer, so it does not keep the connection alive, and
    // calling it after the connection is gone does nothing.
    abort_current_ = [weak = std::weak_ptr(c)] {
      if (auto connection = weak.lock()) connection->finish({Kind::kStop, ""});
    };
    const RelayHello hello{.os = config_.os,
                           .arch = config_.arch,
                           .version = config_.version,
                           .name = config_.name,
                           .providers = config_.providers};
    // (Two statements: g++ 12 mishandles a co_await inside a conditional expression.)
    std::optional<SessionOutcome> failed =
        co_await c->connect(request, std::move(system_verification), config_.connect_limit, hello);
    SessionOutcome outcome;
    if (failed) {
      outcome = std::move(*failed);
    } else {
      outcome = co_await c->serve();
    }
    // The connection's requests are cancelled and their answers dropped from here on.
    c->finish(outcome);
    // This is read back after a failed connect as well, so the next attempt starts from whatever
    // credentials the connection ended with.
    credentials_ = c->credentials();
    co_return outcome;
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

}  // namespace

struct RelayHandle::Impl {
  asio::io_context io;
  asio::thread_pool pool{kWorkerThreads};
  std::shared_ptr<base::Watch<RelayLinkStatus>> status;
  std::shared_ptr<Relay> relay;
  std::thread thread;

  // Posts instead of calling, so Relay::stop runs on the relay's thread; once io.run has returned,
  // the posted job never runs.
  void stop() {
    asio::post(io, [relay = relay] { relay->stop(); });
  }

  // The order matters: the relay is asked to stop, its thread is joined once io.run returns, and
  // only then is the worker pool stopped and joined.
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

std::shared_ptr<base::Watch<RelayLinkStatus>> RelayHandle::status() const { return impl_->status; }

void RelayHandle::stop() { impl_->stop(); }

RelayHandle spawn_relay(RelayConfig config, std::shared_ptr<RelayHandler> handler) {
  auto impl = std::make_unique<RelayHandle::Impl>();
  // The first status is CONNECTING, with the configured node id for a paired node, so readers have
  // a value before run publishes anything.
  RelayLinkStatus first{.hub_url = config.hub_url,
                        .since = platform::unix_time_ms(),
                        .state = proto::RelayState::kConnecting};
  if (const auto* paired = std::get_if<Paired>(&config.credentials))
    first.node_id = paired->node_id;
  impl->status = std::make_shared<base::Watch<RelayLinkStatus>>(std::move(first));
  impl->relay = std::make_shared<Relay>(impl->io, impl->pool, std::move(config), std::move(handler),
                                        impl->status);
  // The coroutine is spawned before the thread starts, so io.run finds work at once instead of
  // returning immediately.
  asio::co_spawn(impl->io, impl->relay->run(), TaskEndLogger(*impl->relay, "reader"));
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  return RelayHandle(std::move(impl));
}

}  // namespace kiv::relay
