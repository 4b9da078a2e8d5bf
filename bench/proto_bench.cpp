// Encode and decode throughput of the harness JSON form on a realistic frame mix, side by side
// with nlohmann::json parse/dump of the same text. Prints our/nlohmann ratios at the end. The
// encoder writes every frame into one buffer, as a connection's writer does.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "proto/src/json_form.hpp"

namespace {

using namespace kiv::proto;

// Builds the one client frame of the mix: a version-1 hello from a command-line client, carrying a
// delegation token.
ClientFrame hello_frame() {
  return ClientFrame{
      .id = 1,
      .call = HelloRequest{.protocol_version = 1,
                           .client_kind = ClientKind::kCli,
                           .client_name = "kiv",
                           .client_version = "0.1.0",
                           .delegation_token = "kivd_3q5x7m2k9p4r8t6w1y0z5a7c9e2g4j6"}};
}

// Fifty entries make this the largest structured frame. Every fifth one (i = 0, 5, 10, …) is
// exited with code 1. For i = 7 the id is "t_k2m4q707" and output_end is 2097152 + 7·4096 =
// 2125824.
DaemonFrame term_list_frame() {
  TermListResponse list;
  for (int i = 0; i < 50; ++i) {
    list.terms.push_back(TermInfo{.id = fmt::format("t_k2m4q7{:02}", i),
                                  .title = fmt::format("build {}", i),
                                  .argv = {"/bin/bash", "-l"},
                                  .cwd = "/home/user/src/project",
                                  .size = TermSize{.cols = 120, .rows = 40},
                                  .state = i % 5 == 0 ? TermState::kExited : TermState::kRunning,
                                  .exit_code = i % 5 == 0 ? 1 : 0,
                                  .created_at = 1700000000000 + i,
                                  .last_output_at = 1700000050000 + i,
                                  .attached = static_cast<std::uint32_t>(i % 3),
                                  .output_end = 2097152ULL + static_cast<std::uint64_t>(i) * 4096,
                                  .buffer_start = static_cast<std::uint64_t>(i) * 4096,
                                  .pid = 40000 + i});
  }
  return DaemonFrame{.id = 2, .answer = std::move(list)};
}

DaemonFrame output_frame() {
  // 48 · 1024 = 49152 bytes of output, marked as replay, so the frame is dominated by one long
  // string.
  std::string data(48 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>("ls -la\r\n\x1b[32m"[i % 15]);
  TermAttachResponse event;
  event.event =
      TermOutput{.term_id = "t_k2m4q7xz", .offset = 1048576, .data = data, .replay = true};
  return DaemonFrame{.id = 3, .answer = std::move(event)};
}

DaemonFrame status_frame() {
  // The status answer has a connected relay and four worker processes. It exercises nested objects
  // and an array inside the same frame.
  DaemonStatusResponse status{.daemon_version = "0.1.0",
                              .protocol_version = 1,
                              .pid = 31337,
                              .started_at = 1700000000000,
                              .os = "linux",
                              .arch = "x86_64",
                              .endpoint = "/tmp/kiv-1000/kiv-daemon-0123456789abcdef",
                              .relay = RelayStatus{.state = RelayState::kConnected,
                                                   .hub_url = "wss://hub.tarnwick.example/a/1",
                                                   .node_id = "n_8x2k",
                                                   .since = 1700000001000},
                              .term_count = 50};
  for (int i = 0; i < 4; ++i) {
    status.processes.push_back(ProcessStatus{.name = fmt::format("worker-{}", i),
                                             .state = ProcessState::kRunning,
                                             .pid = 41000 + i,
                                             .restarts = static_cast<std::uint32_t>(i),
                                             .started_at = 1700000002000 + i});
  }
  return DaemonFrame{.id = 4, .answer = std::move(status)};
}

/// The mix as frames and as the text the writer gives for them.
struct Mix {
  ClientFrame hello = hello_frame();
  std::vector<DaemonFrame> answers = {term_list_frame(), output_frame(), status_frame()};
  std::vector<std::string> texts;
  std::int64_t bytes = 0;

  Mix() {
    // The writer's result is dereferenced without a check, so the mix assumes every frame encodes.
    texts.push_back(*write_json(hello));
    for (const auto& frame : answers) texts.push_back(*write_json(frame));
    // The total JSON size of all four texts; every benchmark reports it per iteration as bytes
    // processed.
    for (const auto& text : texts) bytes += static_cast<std::int64_t>(text.size());
  }
};

// A function-local static, built once on first call and shared by every benchmark. Because main
// calls it before running, building it is never timed.
const Mix& mix() {
  static const Mix instance;
  return instance;
}

void BM_KivEncode(benchmark::State& state) {
  const Mix& m = mix();
  // One buffer is declared outside the loop and shared by every encode call of every iteration.
  std::string buffer;
  auto encode = [&](const auto& frame) {
    // Marks the run as failed instead of aborting. A refused frame still falls through to the next
    // lines.
    if (!write_json(frame, buffer)) state.SkipWithError("a frame of the mix was refused");
    benchmark::DoNotOptimize(buffer.data());
    // Makes the writes into buffer count as observable, so encoding cannot be dropped as dead
    // work.
    benchmark::ClobberMemory();
  };
  for (auto _ : state) {
    encode(m.hello);
    for (const auto& frame : m.answers) encode(frame);
  }
  // Throughput is counted in JSON text bytes for encode and decode alike, which makes the two
  // comparable. This also produces the bytes_per_second counter read by RatioReporter.
  state.SetBytesProcessed(state.iterations() * m.bytes);
}

void BM_KivDecode(benchmark::State& state) {
  const Mix& m = mix();
  for (auto _ : state) {
    // Only the first text is a client frame; the rest decode as daemon frames.
    benchmark::DoNotOptimize(read_json<ClientFrame>(m.texts[0]));
    for (std::size_t i = 1; i < m.texts.size(); ++i) {
      benchmark::DoNotOptimize(read_json<DaemonFrame>(m.texts[i]));
    }
  }
  state.SetBytesProcessed(state.iterations() * m.bytes);
}

void BM_NlohmannDump(benchmark::State& state) {
  const Mix& m = mix();
  std::vector<nlohmann::json> values;
  // Parsing happens before the timed loop, so only dump is measured against our encoder.
  for (const auto& text : m.texts) values.push_back(nlohmann::json::parse(text));
  for (auto _ : state) {
    for (const auto& value : values) benchmark::DoNotOptimize(value.dump());
  }
  state.SetBytesProcessed(state.iterations() * m.bytes);
}

void BM_NlohmannParse(benchmark::State& state) {
  const Mix& m = mix();
  for (auto _ : state) {
    for (const auto& text : m.texts) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  }
  state.SetBytesProcessed(state.iterations() * m.bytes);
}

BENCHMARK(BM_KivEncode);
BENCHMARK(BM_NlohmannDump);
BENCHMARK(BM_KivDecode);
BENCHMARK(BM_NlohmannParse);

/// Console output plus the bytes per second of each run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Only runs that called SetBytesProcessed carry this counter. A later run with the same name
      // overwrites the earlier rate.
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    auto ratio = [&](const char* ours, const char* theirs) {
      const auto a = rates_.find(ours);
      const auto b = rates_.find(theirs);
      // If either rate is missing, or the denominator is zero, the pair prints nothing rather than
      // dividing by zero.
      if (a == rates_.end() || b == rates_.end() || b->second == 0) return;
      // Rates are divided by 1e6 to give decimal MB/s. A ratio above 1 means ours is faster, e.g.
      // 300 vs 150 MB/s gives 2.00.
      fmt::print("{:<34} {:8.1f} MB/s vs {:8.1f} MB/s  ratio {:.2f}\n",
                 std::string(ours) + " / " + theirs, a->second / 1e6, b->second / 1e6,
                 a->second / b->second);
    };
    ratio("BM_KivEncode", "BM_NlohmannDump");
    ratio("BM_KivDecode", "BM_NlohmannParse");
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Calling mix() here builds the frames before any benchmark starts timing.
  fmt::print("frame mix: {} frames, {} bytes of JSON\n", mix().texts.size(), mix().bytes);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios can only be printed after RunSpecifiedBenchmarks, once every run has passed through
  // ReportRuns.
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
