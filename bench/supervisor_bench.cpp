// What supervision costs the daemon: CPU and resident memory with many idle children,
// and the time to start and stop one process.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/src/current_process.hpp"
#include "platform/src/process_info.hpp"
#include "supervisor/src/supervisor.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kiv::supervisor::Supervisor;

/// A source with no secrets: the benchmarks ask for none.
class NoSecrets : public kiv::supervisor::SecretSource {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

kiv::platform::ProcessId own_pid() { return kiv::platform::current_pid(); }

double resident_mb() {
  return static_cast<double>(kiv::platform::process_resident_bytes(own_pid())) / (1 << 20);
}

/// A supervisor logging into a fresh directory that is removed with it.
struct BenchSupervisor {
  fs::path dir = fs::temp_directory_path() / ("kiv-sup-bench-" + std::to_string(own_pid()));
  std::shared_ptr<Supervisor> sup = Supervisor::create(std::make_shared<NoSecrets>(), dir.string());
  ~BenchSupervisor() {
    sup.reset();
    fs::remove_all(dir);
  }
};

kiv::proto::ProcessSpec idle_spec(std::string name, std::uint32_t memory_mb) {
  kiv::proto::ProcessSpec spec;
  spec.name = std::move(name);
  spec.argv = {"sleep", "100000"};
  // A memory limit turns on the sampling timer: the only periodic work of an idle task.
  spec.limits = kiv::proto::ProcessLimits{
      .cpu_percent = 0, .memory_mb = memory_mb, .max_restarts = 0, .restart_window_s = 0};
  return spec;
}

/// N idle children watched with the real timings, with a memory limit (a sample every 2 s
/// each) or without: the supervisor's CPU time per second of wall time, and its memory.
void BM_IdleChildren(benchmark::State& state) {
  const auto children = static_cast<int>(state.range(0));
  const auto memory_mb = static_cast<std::uint32_t>(state.range(1));
  BenchSupervisor bench;
  const double rss_before = resident_mb();
  for (int i = 0; i < children; ++i) {
    if (!bench.sup->start_process(idle_spec("idle-" + std::to_string(i), memory_mb))) {
      state.SkipWithError("start failed");
      return;
    }
  }
  const double rss_after = resident_mb();
  double cpu_ms_per_s = 0;
  for (auto _ : state) {
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);  // five sampling periods
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    cpu_ms_per_s = cpu_ms / wall_s;
  }
  state.counters["idle_cpu_ms_per_s"] = cpu_ms_per_s;
  state.counters["rss_mb"] = rss_after;
  state.counters["rss_kb_per_child"] = (rss_after - rss_before) * 1024 / children;
  bench.sup->stop_all();
}
BENCHMARK(BM_IdleChildren)
    ->ArgNames({"children", "memory_mb"})
    ->Args({100, 0})
    ->Args({100, 512})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

/// Start one process and stop it again (spawn, log file, thread, kill and reap).
void BM_StartStop(benchmark::State& state) {
  BenchSupervisor bench;
  for (auto _ : state) {
    auto started = bench.sup->start_process(idle_spec("cycle", 0));
    auto stopped = bench.sup->stop_process("cycle");
    if (!started || !stopped) state.SkipWithError("start or stop failed");
  }
}
BENCHMARK(BM_StartStop)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
