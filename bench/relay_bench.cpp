// The hub link: relayed "/v1/status" requests answered per second by a daemon running in this
// process, paired with the loopback test hub (16 requests in flight); and the resident memory
// that an idle hub link adds to a daemon, as the daemon driver process with and without a
// paired node.json.
//
//   relay_bench [benchmark flags]   (KIV_DAEMON_DRIVER names the driver program; by default it
//                                    is looked for beside this build's daemon/ directory)

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "daemon/src/daemon.hpp"
#include "daemon/src/state.hpp"
#include "daemon/src/status.hpp"
#include "ipc/src/home.hpp"
#include "log/src/log.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/shutdown_signals.hpp"
#include "platform/src/spawn.hpp"
#include "relay/src/node_file.hpp"
#include "relay/tests/test_hub.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kiv::relay::testing::HubConnection;
using kiv::relay::testing::TestHub;

/// A scratch home whose node.json pairs it with `hub_url` (none: no node.json).
struct BenchHome {
  kiv::bench::ScratchDir root{"kiv-relay-bench-"};
  kiv::ipc::HomeDir home;
  explicit BenchHome(const std::optional<std::string>& hub_url)
      : home(kiv::ipc::explicit_home(root / "home")) {
    std::error_code ignored;
    fs::create_directories(kiv::platform::path_from_utf8(home.path), ignored);
    if (hub_url) {
      (void)kiv::relay::write_node_file(
          {.hub_url = *hub_url, .node_id = "bench", .node_token = "t", .name = "bench"},
          kiv::ipc::node_file_path(home));
    }
  }
};

/// A hub whose single connection is handed to the benchmark once the node is connected.
struct HandOverHub {
  std::promise<HubConnection*> connection;
  TestHub hub{{[this](HubConnection& h) {
    if (!h.read_handshake() || !h.accept() || !h.read_json()) return;
    h.send_text(R"({"connected":{"nodeId":"bench"}})");
    connection.set_value(&h);
    h.stall();  // the benchmark uses the connection until the hub stops
  }}};
};

void BM_RelayedStatusRequests(benchmark::State& state) {
  HandOverHub hub;
  BenchHome home(hub.hub.url());
  kiv::log::ScopedLogSink quiet([](std::string_view) {});
  std::mutex mu;
  std::condition_variable ready;
  std::shared_ptr<kiv::daemon::Daemon> daemon;
  kiv::daemon::DaemonOptions options;
  options.home = home.home;
  options.on_serving = [&](const std::shared_ptr<kiv::daemon::Daemon>& d) {
    std::lock_guard lock(mu);
    daemon = d;
    ready.notify_all();
  };
  std::thread runner([&] { (void)kiv::daemon::run_daemon(std::move(options)); });
  {
    std::unique_lock lock(mu);
    ready.wait(lock, [&] { return daemon != nullptr; });
  }
  auto handed = hub.connection.get_future();
  if (handed.wait_for(30s) != std::future_status::ready) {
    state.SkipWithError("the daemon did not connect to the hub");
  } else {
    HubConnection& h = *handed.get();
    constexpr int kBatch = 16;
    std::int64_t answered = 0;
    std::uint64_t id = 0;
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) {
        h.send_text(
            fmt::format(R"({{"request":{{"id":"{}","method":"GET","path":"/v1/status"}}}})", ++id));
      }
      for (int i = 0; i < kBatch; ++i) {
        if (!h.read_text()) std::abort();
      }
      answered += kBatch;
    }
    state.SetItemsProcessed(answered);
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
  }
  kiv::daemon::trigger_shutdown(*daemon);
  runner.join();
  hub.hub.stop();
}
BENCHMARK(BM_RelayedStatusRequests)->UseRealTime()->MinTime(2.0);

/// The resident memory of an idle driver daemon on `home`, once `settled` says so.
std::optional<std::uint64_t> idle_driver_rss(const BenchHome& home,
                                             const std::function<bool()>& settled) {
  kiv::platform::SpawnOptions options;
  options.argv = {kiv::bench::daemon_driver_path(), "--home", home.home.path};
  auto child = kiv::platform::spawn(options);
  if (!child) return std::nullopt;
  std::optional<std::uint64_t> rss;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (settled()) {
      std::this_thread::sleep_for(200ms);  // let start-up work finish before measuring
      rss = kiv::platform::process_resident_bytes(child->pid());
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  (void)kiv::platform::send_stop_signal(child->pid(), kiv::platform::StopSignal::kTerminate);
  (void)child->wait();
  return rss;
}

void BM_IdleLinkResidentMemory(benchmark::State& state) {
  std::optional<std::uint64_t> without;
  std::optional<std::uint64_t> with;
  for (auto _ : state) {
    BenchHome plain(std::nullopt);
    without = idle_driver_rss(plain, [&] { return fs::exists(kiv::ipc::pid_path(plain.home)); });
    HandOverHub hub;
    auto handed = hub.connection.get_future();
    BenchHome paired(hub.hub.url());
    with =
        idle_driver_rss(paired, [&] { return handed.wait_for(0s) == std::future_status::ready; });
    hub.hub.stop();
  }
  if (!without || !with) {
    state.SkipWithError("a driver daemon did not settle");
    return;
  }
  state.counters["daemon_kib"] = static_cast<double>(*without) / 1024.0;
  state.counters["with_link_kib"] = static_cast<double>(*with) / 1024.0;
  state.counters["link_adds_kib"] =
      (static_cast<double>(*with) - static_cast<double>(*without)) / 1024.0;
}
BENCHMARK(BM_IdleLinkResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kiv::bench::run_benchmarks(argc, argv); }
