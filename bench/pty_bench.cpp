// Terminal output throughput: a program writes 256 MiB into a terminal; one attached
// subscriber receives it. Measured side by side with a bare loop that reads the same
// program's output straight from a pseudo terminal, and the ratio of the two is printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/src/current_process.hpp"
#include "platform/src/memory.hpp"
#include "platform/src/pty.hpp"
#include "pty/src/term_manager.hpp"

namespace {

constexpr std::uint64_t kOutputBytes = 256ull << 20;

std::vector<std::string> writer_argv() {
  return {"head", "-c", std::to_string(kOutputBytes), "/dev/zero"};
}

double resident_mib() {
  return static_cast<double>(kiv::platform::process_resident_bytes(
             static_cast<int>(kiv::platform::current_pid()))) /
         (1 << 20);
}

/// The program's output read in 32 KiB pieces from a raw pseudo terminal.
void BM_BarePty(benchmark::State& state) {
  std::vector<char> chunk(32'768);
  for (auto _ : state) {
    auto pty = kiv::platform::Pty::open({80, 24});
    if (!pty) return state.SkipWithError(pty.error().text().c_str());
    auto child = (*pty)->start(writer_argv(), "", {});
    if (!child) return state.SkipWithError(child.error().text().c_str());
    std::uint64_t received = 0;
    for (;;) {
      auto n = (*pty)->read(chunk);
      if (!n || *n == 0) break;
      received += *n;
    }
    (void)child->wait();
    if (received != kOutputBytes) return state.SkipWithError("short output");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
}

/// The same output through a terminal of the host to one subscriber attached from offset 0.
void BM_TerminalSubscriber(benchmark::State& state) {
  kiv::pty::TermConfig config;
  config.default_cwd = std::filesystem::temp_directory_path().string();
  kiv::pty::TermManager host(config);
  double rss_before = resident_mib();
  double rss_peak = rss_before;
  for (auto _ : state) {
    auto info = host.create_term({.argv = writer_argv()});
    if (!info) return state.SkipWithError(info.error().text().c_str());
    auto attached = host.attach_term(info->id, 0, std::nullopt);
    if (!attached) return state.SkipWithError(attached.error().text().c_str());
    std::uint64_t received = 0;
    std::uint64_t events = 0;
    while (auto event = attached->events.recv()) {
      auto* piece = std::get_if<kiv::proto::TermOutput>(&*event);
      if (!piece) break;
      received += piece->data.size();
      if (++events % 1024 == 0) rss_peak = std::max(rss_peak, resident_mib());
    }
    (void)host.kill_term(info->id, /*force=*/true);
    if (attached->lost != 0 || received != kOutputBytes) {
      return state.SkipWithError("the subscriber missed output");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kOutputBytes));
  state.counters["rss_growth_MiB"] = rss_peak - rss_before;
}

BENCHMARK(BM_BarePty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_TerminalSubscriber)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

/// The console report, keeping each benchmark's byte rate for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates[run.run_name.function_name] = rate->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto bare = reporter.rates.find("BM_BarePty");
  auto host = reporter.rates.find("BM_TerminalSubscriber");
  if (bare != reporter.rates.end() && host != reporter.rates.end() && bare->second > 0) {
    std::printf("terminal subscriber / bare pty: %.2f (goal: at least 0.80)\n",
                host->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
