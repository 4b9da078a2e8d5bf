// Daemon call round trips: a small call (daemon_status) through the real client and daemon,
// the same call from a bare client (a write and a read, so only the daemon's part counts),
// the codec work of that call alone, and a bare ping-pong of the same bytes over the same
// kind of socket; 64 concurrent clients making 2,000 calls each (throughput, p50 and p99
// latency); the idle daemon's resident memory, measured on the test driver process.
//
//   daemon_bench [benchmark flags]   (KIV_DAEMON_DRIVER names the driver program; by default
//                                     it is looked for beside this build's demon/ directory)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demon/src/daemon.hpp"
#include "demon/src/log_line.hpp"
#include "demon/src/state.hpp"
#include "ipc/src/client.hpp"
#include "ipc/src/frames.hpp"
#include "ipc/src/home.hpp"
#include "ipc/src/token.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/spawn.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::proto::DaemonStatusRequest;

std::string g_program_dir;

/// A scratch directory with TMPDIR pointing into it, removed at the end.
struct Scratch {
  fs::path root;
  std::optional<std::string> previous_tmpdir;
  Scratch() {
    if (const char* tmp = std::getenv("TMPDIR")) previous_tmpdir = tmp;
    std::string templ = (fs::temp_directory_path() / "kiv-daemon-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  ~Scratch() {
    if (previous_tmpdir) {
      ::setenv("TMPDIR", previous_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

/// A daemon on a thread of this process, with log lines silenced.
class BenchDaemon {
 public:
  explicit BenchDaemon(const kiv::ipc::HomeDir& home)
      : home_(home), quiet_([](std::string_view) {}) {
    kiv::demon::DaemonOptions options;
    options.home = home;
    options.on_serving = [this](const std::shared_ptr<kiv::demon::Daemon>& daemon) {
      std::lock_guard lock(mu_);
      daemon_ = daemon;
      ready_.notify_all();
    };
    thread_ = std::thread([options = std::move(options)]() mutable {
      (void)kiv::demon::run_daemon(std::move(options));
    });
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return daemon_ != nullptr; });
  }
  ~BenchDaemon() {
    kiv::demon::trigger_shutdown(*daemon_);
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
  kiv::demon::ScopedLogSink quiet_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::shared_ptr<kiv::demon::Daemon> daemon_;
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

void BM_DaemonStatusRoundTrip(benchmark::State& state) {
  Scratch scratch;
  BenchDaemon daemon(kiv::ipc::explicit_home((scratch.root / "home").string()));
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
  BenchDaemon daemon(kiv::ipc::explicit_home((scratch.root / "home").string()));
  auto token = kiv::ipc::read_token_file(kiv::ipc::token_path(
      kiv::ipc::explicit_home((scratch.root / "home").string())));
  auto stream = kiv::platform::connect_local(daemon.endpoint());
  std::string line;
  (void)stream->write_all(*kiv::ipc::encode_client_frame(
      {1, kiv::proto::HelloRequest{1, kiv::proto::ClientKind::kCli, "bench", "0.1.0", *token}}));
  if (!read_line(*stream, line)) return state.SkipWithError("hello failed");
  auto hello = kiv::ipc::decode_daemon_frame(line);
  std::string request = *kiv::ipc::encode_client_frame(
      {2, DaemonStatusRequest{std::get<kiv::proto::HelloResponse>(hello->answer).session_id}});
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
    BenchDaemon daemon(kiv::ipc::explicit_home((scratch.root / "home").string()));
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
    BenchDaemon daemon(kiv::ipc::explicit_home((scratch.root / "home").string()));
    bytes = status_bytes(daemon);
  }
  std::string endpoint = (scratch.root / "tmp" / "pingpong").string();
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
  BenchDaemon daemon(kiv::ipc::explicit_home((scratch.root / "home").string()));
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

std::string driver_path() {
  if (const char* set = std::getenv("KIV_DAEMON_DRIVER"); set && *set) return set;
  return (fs::path(g_program_dir) / ".." / "demon" / "kiv_daemon_driver").string();
}

void BM_IdleDaemonResidentMemory(benchmark::State& state) {
  Scratch scratch;
  auto home = kiv::ipc::explicit_home((scratch.root / "home").string());
  kiv::platform::SpawnOptions options;
  options.argv = {driver_path(), "--home", home.path};
  auto child = kiv::platform::spawn(options);
  if (!child) {
    state.SkipWithError(("cannot start " + driver_path()).c_str());
    return;
  }
  // Idle means served once: started, one client said hello and asked for the status.
  std::optional<kiv::ipc::DaemonClient> client;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!client && std::chrono::steady_clock::now() < deadline) {
    if (auto c = kiv::ipc::connect_daemon(home, "daemon-bench", "0.1.0")) {
      client.emplace(std::move(*c));
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (!client || !client->call(DaemonStatusRequest{client->hello().session_id})) {
    state.SkipWithError("the driver did not answer");
    return;
  }
  std::uint64_t rss = 0;
  for (auto _ : state) rss = kiv::platform::process_resident_bytes(child->pid());
  state.counters["rss_kib"] = static_cast<double>(rss) / 1024.0;
  client.reset();
  (void)kiv::platform::send_stop_signal(child->pid(), kiv::platform::StopSignal::kTerminate);
  (void)child->wait();
}
BENCHMARK(BM_IdleDaemonResidentMemory)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  g_program_dir = fs::absolute(fs::path(argv[0])).parent_path().string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
