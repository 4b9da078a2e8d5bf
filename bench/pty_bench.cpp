// Terminal output throughput: a program writes 256 MiB into a terminal; one attached
// subscriber receives it. Measured against a bare loop that reads the same program's output
// straight from a pseudo terminal. The two alternate round by round, so that load on the
// machine hits both alike; the counters give each rate and their ratio, and the bytes the
// subscriber lost (should the terminal end its stream, it attaches again from where it
// stopped, as the command line does).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/current_process.hpp"
#include "platform/src/process_info.hpp"
#include "platform/src/pty.hpp"
#include "pty/src/term_manager.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kOutputBytes = 256ull << 20;

std::vector<std::string> writer_argv() {
  return {"head", "-c", std::to_string(kOutputBytes), "/dev/zero"};
}

double resident_mib() {
  return static_cast<double>(kiv::platform::process_resident_bytes(kiv::platform::current_pid())) /
         (1 << 20);
}

/// Reads the program's output in 32 KiB pieces from a raw pseudo terminal; the bytes read.
std::uint64_t read_bare_pty() {
  auto pty = kiv::platform::Pty::open({80, 24});
  if (!pty) return 0;
  auto child = (*pty)->start(writer_argv(), "", {});
  if (!child) return 0;
  std::vector<char> chunk(32'768);
  std::uint64_t received = 0;
  for (;;) {
    auto n = (*pty)->read(chunk);
    if (!n || *n == 0) break;
    received += *n;
  }
  (void)child->wait();
  return received;
}

/// What a subscriber got of the program's output.
struct Received {
  std::uint64_t bytes = 0;
  std::uint64_t lost = 0;      // gone from the terminal's buffer before it could take them
  std::uint64_t attaches = 0;  // 1 when the first stream carried everything
};

/// Runs the program in a terminal of `host` and receives its output as one subscriber
/// attached from offset 0, attaching again from where it stopped whenever its stream ends
/// before the exit. Samples the resident memory into `rss_peak` along the way.
Received read_terminal(kiv::pty::TermManager& host, double& rss_peak) {
  Received got;
  auto info = host.create_term({.argv = writer_argv()});
  if (!info) return got;
  std::uint64_t next = 0;
  std::uint64_t events = 0;
  for (;;) {
    auto attached = host.attach_term(info->id, next, std::nullopt);
    if (!attached) break;
    ++got.attaches;
    got.lost += attached->lost;
    bool exited = false;
    while (auto event = attached->events.recv()) {
      auto* piece = std::get_if<kiv::proto::TermOutput>(&*event);
      if (!piece) {
        exited = true;
        break;
      }
      got.bytes += piece->data.size();
      next = piece->offset + piece->data.size();
      if (++events % 1024 == 0) rss_peak = std::max(rss_peak, resident_mib());
    }
    if (exited) break;
  }
  (void)host.kill_term(info->id, /*force=*/true);
  return got;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_TerminalVsBarePty(benchmark::State& state) {
  kiv::pty::TermConfig config;
  config.default_cwd = std::filesystem::temp_directory_path().string();
  kiv::pty::TermManager host(config);
  const double rss_before = resident_mib();
  double rss_peak = rss_before;
  Clock::duration bare_time{}, terminal_time{};
  std::uint64_t lost = 0;
  std::uint64_t reattaches = 0;
  for (auto _ : state) {
    auto started = Clock::now();
    if (read_bare_pty() != kOutputBytes) return state.SkipWithError("bare pty: short output");
    auto middle = Clock::now();
    Received got = read_terminal(host, rss_peak);
    if (got.bytes + got.lost != kOutputBytes || got.attaches == 0) {
      return state.SkipWithError("terminal: output neither received nor reported lost");
    }
    bare_time += middle - started;
    terminal_time += Clock::now() - middle;
    lost += got.lost;
    reattaches += got.attaches - 1;
  }
  const double mib = static_cast<double>(state.iterations() * (kOutputBytes >> 20));
  state.counters["bare_MiB_s"] = mib / seconds(bare_time);
  state.counters["terminal_MiB_s"] = mib / seconds(terminal_time);
  state.counters["ratio"] = seconds(bare_time) / seconds(terminal_time);
  state.counters["lost_bytes"] = static_cast<double>(lost);
  state.counters["reattaches"] = static_cast<double>(reattaches);
  state.counters["rss_growth_MiB"] = rss_peak - rss_before;
  std::printf(
      "terminal subscriber / bare pty: %.2f (goal: at least 0.95), %llu bytes lost "
      "(goal: none)\n",
      seconds(bare_time) / seconds(terminal_time), static_cast<unsigned long long>(lost));
}

BENCHMARK(BM_TerminalVsBarePty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
