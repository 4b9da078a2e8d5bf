// Daemon call round trips: a small call (daemon_status) through the real client and daemon,
// the same call from a bare client (a write and a read, so only the daemon's part counts),
// the codec work of that call alone, and a bare ping-pong of the same bytes over the same
// kind of socket; 64 concurrent clients making 2,000 calls each (throughput, p50 and p99
// latency); a terminal's output streamed to a client that keeps up (frames and bytes per
// second, allocations per frame); the daemon's resident memory: idle, as `kiv daemon start` leaves
// it on a fresh home, and, measured on the test driver process, with 1,000 idle connections and
// under connections whose attachments never read a terminal that floods or has filled its buffer
// (64 and 300 connections of one attachment, 20 of eight), each next to the limits that bound
// it.
//
//   daemon_bench [benchmark flags]   (KIV_BINARY names kiv and KIV_DAEMON_DRIVER the driver
//                                     program; by default both are looked for in this build)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.hpp"
#include "daemon/src/daemon.hpp"
#include "daemon/src/limits.hpp"
#include "daemon/src/state.hpp"
#include "ipc/src/client.hpp"
#include "ipc/src/frames.hpp"
#include "ipc/src/home.hpp"
#include "ipc/src/token.hpp"
#include "log/src/log.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/resource_limits.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/spawn.hpp"
#include "platform/tests/env_override.hpp"

namespace {
/// Allocations through operator new anywhere in this process, counted only while
/// `counting` is on (the streamed-output benchmark looks for allocations per frame).
struct AllocationCount {
  std::atomic<bool> counting{false};
  std::atomic<std::uint64_t> allocations{0};
};
AllocationCount g_allocation_count;
}  // namespace

// The replacements take from and give back to malloc, which GCC takes for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (g_allocation_count.counting.load(std::memory_order_relaxed)) {
    g_allocation_count.allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::proto::DaemonStatusRequest;

/// A scratch directory with TMPDIR pointing into it, both undone at the end.
struct Scratch {
  kiv::bench::ScratchDir dir{"kiv-daemon-bench-"};
  kiv::platform::EnvOverride env;
  Scratch() {
    std::error_code ignored;
    fs::create_directories(kiv::platform::path_from_utf8(dir / "tmp"), ignored);
    env.set("TMPDIR", dir / "tmp");
  }
  std::string home() const { return dir / "home"; }
};

/// A daemon on a thread of this process, with log lines silenced.
class BenchDaemon {
 public:
  explicit BenchDaemon(const kiv::ipc::HomeDir& home)
      : home_(home), quiet_([](std::string_view) {}) {
    kiv::daemon::DaemonOptions options;
    options.home = home;
    options.on_serving = [this](const std::shared_ptr<kiv::daemon::Daemon>& daemon) {
      std::lock_guard lock(mu_);
      daemon_ = daemon;
      ready_.notify_all();
    };
    thread_ = std::thread([options = std::move(options)]() mutable {
      (void)kiv::daemon::run_daemon(std::move(options));
    });
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return daemon_ != nullptr; });
  }
  ~BenchDaemon() {
    kiv::daemon::trigger_shutdown(*daemon_);
    thread_.join();
  }
  const std::string& endpoint() const { return daemon_->endpoint; }
  kiv::ipc::DaemonClient connect() const {
    auto client = kiv::ipc::connect_daemon(home_, "daemon-bench", "0.1.0");
    if (!client) std::abort();
    return std::move(*client);
  }

 private:
  kiv::ipc::HomeDir home_;
  kiv::log::ScopedLogSink quiet_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::shared_ptr<kiv::daemon::Daemon> daemon_;
  std::thread thread_;
};

/// The frames of one daemon_status call as they cross the socket.
struct StatusBytes {
  std::string request;
  std::string response;
};

StatusBytes status_bytes(BenchDaemon& daemon) {
  auto client = daemon.connect();
  std::string session = client.hello().session_id;
  auto answer = client.call(DaemonStatusRequest{session});
  StatusBytes bytes;
  bytes.request = *kiv::ipc::encode_client_frame({2, DaemonStatusRequest{session}});
  bytes.response = *kiv::ipc::encode_daemon_frame({.id = 2, .end = false, .answer = *answer});
  return bytes;
}

/// Reads up to and including the next line feed.
bool read_line(kiv::platform::LocalStream& stream, std::string& buffer) {
  buffer.clear();
  char chunk[4096];
  for (;;) {
    auto n = stream.read(chunk);
    if (!n || *n == 0) return false;
    buffer.append(chunk, *n);
    if (buffer.back() == '\n') return true;
  }
}

/// Says hello over a raw socket to the daemon of `home`, as a client with the least code would;
/// the session id, or none when the daemon did not answer.
std::optional<std::string> bare_hello(kiv::platform::LocalStream& stream, const Scratch& scratch) {
  auto token =
      kiv::ipc::read_token_file(kiv::ipc::token_path(kiv::ipc::explicit_home(scratch.home())));
  std::string line;
  (void)stream.write_all(*kiv::ipc::encode_client_frame(
      {1, kiv::proto::HelloRequest{kiv::proto::kProtocolVersion, kiv::proto::ClientKind::kCli,
                                   "bench", "0.1.0", *token}}));
  if (!read_line(stream, line)) return std::nullopt;
  auto hello = kiv::ipc::decode_daemon_frame(line);
  return std::get<kiv::proto::HelloResponse>(hello->answer).session_id;
}

void BM_DaemonStatusRoundTrip(benchmark::State& state) {
  Scratch scratch;
  BenchDaemon daemon(kiv::ipc::explicit_home(scratch.home()));
  auto client = daemon.connect();
  std::string session = client.hello().session_id;
  for (auto _ : state) {
    auto answer = client.call(DaemonStatusRequest{session});
    if (!answer) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DaemonStatusRoundTrip)->UseRealTime();

/// The same call with the client's part reduced to a write and a read on the socket.
void BM_DaemonStatusBareClient(benchmark::State& state) {
  Scratch scratch;
  BenchDaemon daemon(kiv::ipc::explicit_home(scratch.home()));
  auto stream = kiv::platform::connect_local(daemon.endpoint());
  auto session_id = bare_hello(*stream, scratch);
  if (!session_id) return state.SkipWithError("hello failed");
  std::string line;
  std::string request = *kiv::ipc::encode_client_frame({2, DaemonStatusRequest{*session_id}});
  for (auto _ : state) {
    if (!stream->write_all(request) || !read_line(*stream, line)) {
      state.SkipWithError("call failed");
      break;
    }
  }
}
BENCHMARK(BM_DaemonStatusBareClient)->UseRealTime();

/// What the daemon's side of one call costs without the socket: decode, answer, encode.
void BM_DaemonStatusCodecOnly(benchmark::State& state) {
  Scratch scratch;
  StatusBytes bytes;
  {
    BenchDaemon daemon(kiv::ipc::explicit_home(scratch.home()));
    bytes = status_bytes(daemon);
  }
  auto response = kiv::ipc::decode_daemon_frame(bytes.response);
  for (auto _ : state) {
    auto request = kiv::ipc::decode_client_frame(bytes.request);
    auto encoded = kiv::ipc::encode_daemon_frame(*response);
    benchmark::DoNotOptimize(request);
    benchmark::DoNotOptimize(encoded);
  }
}
BENCHMARK(BM_DaemonStatusCodecOnly);

void BM_BareSocketPingPong(benchmark::State& state) {
  Scratch scratch;
  StatusBytes bytes;
  {
    BenchDaemon daemon(kiv::ipc::explicit_home(scratch.home()));
    bytes = status_bytes(daemon);
  }
  const std::string endpoint = kiv::platform::join_path(scratch.dir / "tmp", "pingpong");
  auto listener = kiv::platform::LocalListener::listen(endpoint);
  if (!listener) {
    state.SkipWithError("listen failed");
    return;
  }
  std::thread server([&] {
    auto stream = listener->accept();
    if (!stream) return;
    std::string line;
    while (read_line(*stream, line)) {
      if (!stream->write_all(bytes.response)) return;
    }
  });
  auto client = kiv::platform::connect_local(endpoint);
  std::string line;
  for (auto _ : state) {
    if (!client->write_all(bytes.request) || !read_line(*client, line)) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  client->shutdown();
  server.join();
}
BENCHMARK(BM_BareSocketPingPong)->UseRealTime();

void BM_ConcurrentClients(benchmark::State& state) {
  constexpr int kClients = 64;
  constexpr int kCalls = 2000;
  Scratch scratch;
  BenchDaemon daemon(kiv::ipc::explicit_home(scratch.home()));
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(kClients);
    auto begin = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> clients;
      for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
          auto client = daemon.connect();
          std::string session = client.hello().session_id;
          latencies[c].reserve(kCalls);
          for (int i = 0; i < kCalls; ++i) {
            auto start = std::chrono::steady_clock::now();
            auto answer = client.call(DaemonStatusRequest{session});
            if (!answer) std::abort();
            latencies[c].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
          }
        });
      }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    state.counters["calls_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
  }
}
BENCHMARK(BM_ConcurrentClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A terminal's output streamed to a client that reads it as fast as it comes: the frames
/// and bytes per second, and the allocations the whole process makes per frame once the
/// stream is in full flow (the client side only reads bytes, so they are the daemon's).
void BM_StreamedOutputAllocations(benchmark::State& state) {
  constexpr std::uint64_t kWarmUpFrames = 2'000;
  constexpr std::uint64_t kCountedFrames = 20'000;
  Scratch scratch;
  BenchDaemon daemon(kiv::ipc::explicit_home(scratch.home()));
  auto control = daemon.connect();
  std::string session = control.hello().session_id;
  auto created = control.call(kiv::proto::TermCreateRequest{
      session, {"yes", "a line of output streamed to the client"}, "", std::nullopt, "", {}});
  auto* term = created ? std::get_if<kiv::proto::TermCreateResponse>(&*created) : nullptr;
  if (!term || !term->term) return state.SkipWithError("cannot create the terminal");
  auto stream = kiv::platform::connect_local(daemon.endpoint());
  auto session_id = bare_hello(*stream, scratch);
  if (!session_id) return state.SkipWithError("hello failed");
  (void)stream->write_all(*kiv::ipc::encode_client_frame(
      {2, kiv::proto::TermAttachRequest{*session_id, term->term->id, 0, std::nullopt}}));
  // Frames are counted by their line feeds; nothing on this side allocates.
  std::vector<char> chunk(256 * 1024);
  auto read_frames = [&](std::uint64_t frames, std::uint64_t& bytes) {
    for (std::uint64_t seen = 0; seen < frames;) {
      auto n = stream->read(chunk);
      if (!n || *n == 0) return false;
      bytes += *n;
      seen += static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.begin() + *n, '\n'));
    }
    return true;
  };
  std::uint64_t bytes = 0;
  if (!read_frames(kWarmUpFrames, bytes)) return state.SkipWithError("the stream ended");
  bytes = 0;
  std::uint64_t allocations = 0;
  double seconds = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    g_allocation_count.allocations = 0;
    g_allocation_count.counting = true;
    const bool streamed = read_frames(kCountedFrames, bytes);
    g_allocation_count.counting = false;
    allocations = g_allocation_count.allocations.load();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!streamed) return state.SkipWithError("the stream ended");
  }
  stream->shutdown();
  state.counters["frames_per_s"] = static_cast<double>(kCountedFrames) / seconds;
  state.counters["MiB_per_s"] = static_cast<double>(bytes) / (1 << 20) / seconds;
  state.counters["allocations_per_frame"] =
      static_cast<double>(allocations) / static_cast<double>(kCountedFrames);
}
BENCHMARK(BM_StreamedOutputAllocations)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

/// The test driver running a daemon on its own home, stopped at the end.
class DriverDaemon {
 public:
  explicit DriverDaemon(const std::string& home_dir, std::vector<std::string> extra = {})
      : home_(kiv::ipc::explicit_home(home_dir)) {
    kiv::platform::SpawnOptions options;
    options.argv = {kiv::bench::daemon_driver_path(), "--home", home_.path};
    options.argv.insert(options.argv.end(), extra.begin(), extra.end());
    if (auto child = kiv::platform::spawn(options)) child_.emplace(std::move(*child));
  }
  ~DriverDaemon() {
    if (!child_) return;
    (void)kiv::platform::send_stop_signal(child_->pid(), kiv::platform::StopSignal::kTerminate);
    (void)child_->wait();
  }

  /// A greeted client, waiting up to 10 s for the daemon to answer.
  std::optional<kiv::ipc::DaemonClient> connect() const {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (child_ && std::chrono::steady_clock::now() < deadline) {
      if (auto c = kiv::ipc::connect_daemon(home_, "daemon-bench", "0.1.0")) return std::move(*c);
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  std::uint64_t resident_bytes() const {
    return child_ ? kiv::platform::process_resident_bytes(child_->pid()) : 0;
  }
  std::string endpoint() const { return kiv::ipc::daemon_endpoint(home_); }
  std::string token() const { return *kiv::ipc::read_token_file(kiv::ipc::token_path(home_)); }

 private:
  kiv::ipc::HomeDir home_;
  std::optional<kiv::platform::Child> child_;
};

/// A raw connection that has said hello and then only does what it is told.
std::optional<std::pair<kiv::platform::LocalStream, std::string>> greeted_stream(
    const DriverDaemon& daemon) {
  auto stream = kiv::platform::connect_local(daemon.endpoint());
  if (!stream) return std::nullopt;
  std::string line;
  if (!stream->write_all(*kiv::ipc::encode_client_frame(
          {1, kiv::proto::HelloRequest{kiv::proto::kProtocolVersion, kiv::proto::ClientKind::kCli,
                                       "bench", "0.1.0", daemon.token()}})) ||
      !read_line(*stream, line)) {
    return std::nullopt;
  }
  auto hello = kiv::ipc::decode_daemon_frame(line);
  auto* answer = hello ? std::get_if<kiv::proto::HelloResponse>(&hello->answer) : nullptr;
  if (!answer) return std::nullopt;
  return std::pair{std::move(*stream), answer->session_id};
}

/// Runs kiv with `args` on `home` and waits for it; whether it exited with code 0.
bool run_kiv(const kiv::ipc::HomeDir& home, std::vector<std::string> args) {
  kiv::platform::SpawnOptions options;
  options.argv = {kiv::bench::kiv_binary_path(), "--home", home.path};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto child = kiv::platform::spawn(options);
  if (!child) return false;
  auto status = child->wait();
  return status && status->code == 0;
}

/// The daemon that `kiv daemon start` leaves running on its own home, stopped at the end.
class KivDaemon {
 public:
  explicit KivDaemon(const std::string& home_dir)
      : home_(kiv::ipc::explicit_home(home_dir)), started_(run_kiv(home_, {"daemon", "start"})) {}
  ~KivDaemon() {
    if (started_) (void)run_kiv(home_, {"daemon", "stop"});
  }
  bool started() const { return started_; }
  const kiv::ipc::HomeDir& home() const { return home_; }

 private:
  kiv::ipc::HomeDir home_;
  bool started_;
};

void BM_IdleDaemonResidentMemory(benchmark::State& state) {
  Scratch scratch;
  KivDaemon daemon(scratch.home());
  if (!daemon.started()) {
    state.SkipWithError("`kiv daemon start` failed");
    return;
  }
  // Idle means served once: started, one client said hello and asked for the status (which
  // names the daemon's process).
  auto client = kiv::ipc::connect_daemon(daemon.home(), "daemon-bench", "0.1.0");
  if (!client) {
    state.SkipWithError("cannot connect to the daemon");
    return;
  }
  auto answer = client->call(DaemonStatusRequest{client->hello().session_id});
  auto* status = answer ? std::get_if<kiv::proto::DaemonStatusResponse>(&*answer) : nullptr;
  if (!status) {
    state.SkipWithError("the daemon did not answer");
    return;
  }
  std::uint64_t rss = 0;
  for (auto _ : state) rss = kiv::platform::process_resident_bytes(status->pid);
  state.counters["rss_kib"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(BM_IdleDaemonResidentMemory)->Iterations(1);

void BM_DaemonResidentMemoryWithIdleConnections(benchmark::State& state) {
  constexpr std::size_t kConnections = 1000;
  // Both sides need a descriptor per connection and some to spare.
  if (!kiv::platform::set_open_file_limit(4096)) {
    state.SkipWithError("cannot raise the descriptor limit");
    return;
  }
  Scratch scratch;
  DriverDaemon daemon(scratch.home(), {"--max-open-files", "4096"});
  if (!daemon.connect()) {
    state.SkipWithError("the driver did not answer");
    return;
  }
  std::vector<kiv::platform::LocalStream> idle;
  for (std::size_t i = 0; i < kConnections; ++i) {
    auto stream = greeted_stream(daemon);
    if (!stream) {
      state.SkipWithError("a connection was refused");
      return;
    }
    idle.push_back(std::move(stream->first));
  }
  std::uint64_t rss = 0;
  for (auto _ : state) rss = daemon.resident_bytes();
  state.counters["rss_kib"] = static_cast<double>(rss) / 1024.0;
  state.counters["connection_limit"] =
      static_cast<double>(kiv::daemon::connection_limit(std::uint64_t{4096}));
}
BENCHMARK(BM_DaemonResidentMemoryWithIdleConnections)->Iterations(1);

/// What the terminal of the memory benchmarks does: floods, or writes 3 MiB and then nothing,
/// so that each attachment finds a full buffer to replay and is never overrun.
enum class Output : std::int64_t { kFlood = 0, kFullThenQuiet = 1 };

/// Connections (the first argument) with attachments each (the second) that never read a
/// terminal (the third, an Output).
void BM_DaemonResidentMemoryUnderNonReadingAttachments(benchmark::State& state) {
  const auto connections = static_cast<std::size_t>(state.range(0));
  const auto per_connection = static_cast<std::uint64_t>(state.range(1));
  const auto output = static_cast<Output>(state.range(2));
  Scratch scratch;
  DriverDaemon daemon(scratch.home());
  auto control = daemon.connect();
  if (!control) {
    state.SkipWithError("the driver did not answer");
    return;
  }
  std::string session = control->hello().session_id;
  std::vector<std::string> argv{"yes", "a line of output that floods every attachment"};
  if (output == Output::kFullThenQuiet) {
    argv = {"sh", "-c", "yes a line of output | head -c 3145728; exec sleep 100000"};
  }
  auto created =
      control->call(kiv::proto::TermCreateRequest{session, argv, "", std::nullopt, "", {}});
  auto* term = created ? std::get_if<kiv::proto::TermCreateResponse>(&*created) : nullptr;
  if (!term || !term->term) {
    state.SkipWithError("cannot create the terminal");
    return;
  }
  const std::string id = term->term->id;
  auto listed_term = [&]() -> std::optional<kiv::proto::TermInfo> {
    auto listed = control->call(kiv::proto::TermListRequest{session});
    auto* list = listed ? std::get_if<kiv::proto::TermListResponse>(&*listed) : nullptr;
    if (!list || list->terms.empty()) return std::nullopt;
    return list->terms.front();
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (output == Output::kFullThenQuiet && std::chrono::steady_clock::now() < deadline &&
         listed_term().value_or(kiv::proto::TermInfo{}).output_end < (3u << 20)) {
    std::this_thread::sleep_for(50ms);
  }
  // Each connection reads nothing after its hello.
  std::vector<kiv::platform::LocalStream> stalled;
  for (std::size_t i = 0; i < connections; ++i) {
    auto stream = greeted_stream(daemon);
    if (!stream) {
      state.SkipWithError("a connection was refused");
      return;
    }
    for (std::uint64_t call = 2; call < 2 + per_connection; ++call) {
      if (!stream->first.write_all(*kiv::ipc::encode_client_frame(
              {call, kiv::proto::TermAttachRequest{stream->second, id, 0, std::nullopt}}))) {
        state.SkipWithError("an attachment could not be asked for");
        return;
      }
    }
    stalled.push_back(std::move(stream->first));
  }
  // Under a flood each stream ends (its terminal drops it, or the daemon's budget is spent)
  // or is refused at once. On a quiet terminal the streams stay; the daemon's memory stops
  // growing once their queues are full or its budget is spent.
  deadline = std::chrono::steady_clock::now() + 60s;
  if (output == Output::kFlood) {
    while (listed_term().value_or(kiv::proto::TermInfo{}).attached != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
  } else {
    for (std::uint64_t last = 0, now = daemon.resident_bytes();
         now > last + (1u << 20) && std::chrono::steady_clock::now() < deadline;
         last = now, now = daemon.resident_bytes()) {
      std::this_thread::sleep_for(1s);
    }
  }
  std::uint64_t rss = 0;
  for (auto _ : state) rss = daemon.resident_bytes();
  const kiv::daemon::DaemonLimits limits;
  state.counters["rss_kib"] = static_cast<double>(rss) / 1024.0;
  state.counters["still_attached"] =
      static_cast<double>(listed_term().value_or(kiv::proto::TermInfo{}).attached);
  state.counters["outgoing_kib"] = static_cast<double>(limits.outgoing_bytes) / 1024.0;
  state.counters["client_budget_kib"] = static_cast<double>(limits.client_bytes) / 1024.0;
}
BENCHMARK(BM_DaemonResidentMemoryUnderNonReadingAttachments)
    ->Iterations(1)
    ->ArgNames({"connections", "each", "quiet"})
    ->Args({64, 1, 0})
    ->Args({300, 1, 0})
    ->Args({20, 8, 0})
    ->Args({300, 1, 1});

}  // namespace

int main(int argc, char** argv) { return kiv::bench::run_benchmarks(argc, argv); }
