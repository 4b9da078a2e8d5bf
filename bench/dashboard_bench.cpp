// Cost of one dashboard redraw at 120x40 with 50 terminals: drawing the frame into a grid and
// diffing it against the last one. The idle case (only the spinner moved) is what the live
// dashboard does nine times in ten; the repaint case is a resize.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "dashboard/src/draw.hpp"
#include "dashboard/src/render.hpp"

namespace {

using namespace kiv::dashboard;

constexpr std::int64_t kNow = 1'700'000'000'000;

DashboardState fifty_terminals() {
  DashboardSnapshot snapshot;
  snapshot.status.daemon_version = "0.1.0";
  snapshot.status.pid = 4242;
  snapshot.status.started_at = kNow - 3'600'000;
  snapshot.status.os = "linux";
  snapshot.status.arch = "x86_64";
  for (int i = 0; i < 50; ++i) {
    snapshot.terms.push_back({.id = "t_" + std::to_string(10'000'000 + i),
                              .title = "shell " + std::to_string(i),
                              .state = kiv::proto::TermState::kRunning,
                              .attached = static_cast<std::uint32_t>(i % 2),
                              .output_end = 1'000u * static_cast<std::uint64_t>(i)});
  }
  DashboardState state;
  for (int i = 0; i < 60; ++i) apply_dashboard_update(state, snapshot);
  return state;
}

void BM_IdleRedraw(benchmark::State& bench) {
  DashboardState state = fifty_terminals();
  Grid shown(120, 40);
  draw_dashboard(shown, state, false, kNow);
  std::size_t bytes = 0;
  for (auto _ : bench) {
    ++state.ticks;
    Grid next(120, 40);
    draw_dashboard(next, state, false, kNow);
    const std::string out = render_diff(shown, next);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    shown = std::move(next);
  }
  bench.counters["bytes_per_redraw"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleRedraw);

void BM_FullRepaint(benchmark::State& bench) {
  const DashboardState state = fifty_terminals();
  std::size_t bytes = 0;
  for (auto _ : bench) {
    Grid next(120, 40);
    draw_dashboard(next, state, false, kNow);
    const std::string out = render_diff(Grid(), next);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  bench.counters["bytes_per_redraw"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRepaint);

}  // namespace

BENCHMARK_MAIN();
