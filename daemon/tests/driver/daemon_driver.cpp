// Runs the daemon in the foreground for tests, before the command line can:
//   kiv_daemon_driver --home DIR [--grant G]... [--kill-grace-ms N] [--max-open-files N]
//                     [--max-connections N] [--hello-timeout-ms N] [--spawn ARGV...]
// Start-up failures print their text on standard error and exit with 1.
//
//   kiv_daemon_driver --probe ENDPOINT
// Connects to ENDPOINT, sends an empty frame and prints the line it gets back, or "closed"
// when the daemon ends the connection without answering (tests run it as another user).

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "daemon/src/daemon.hpp"
#include "daemon/src/grants.hpp"
#include "ipc/src/home.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/resource_limits.hpp"

namespace {

int probe(const std::string& endpoint) {
  auto stream = kiv::platform::connect_local(endpoint);
  if (!stream) {
    std::printf("cannot connect: %s\n", stream.error().text().c_str());
    return 1;
  }
  (void)stream->write_all("{}\n");
  std::string answer;
  char buf[4096];
  for (;;) {
    auto n = stream->read(buf);
    if (!n || *n == 0) break;
    answer.append(buf, *n);
    if (answer.back() == '\n') break;
  }
  std::printf("%s\n", answer.empty() ? "closed" : answer.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--probe") return probe(argv[2]);
  kiv::daemon::DaemonOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--home" && has_value) {
      options.home = kiv::ipc::explicit_home(argv[++i]);
    } else if (arg == "--grant" && has_value) {
      auto grant = kiv::daemon::parse_grant(argv[++i]);
      if (!grant) {
        std::fprintf(stderr, "%s\n", grant.error().c_str());
        return 2;
      }
      options.grants.push_back(*grant);
    } else if (arg == "--kill-grace-ms" && has_value) {
      options.kill_grace = std::chrono::milliseconds(std::stoi(argv[++i]));
    } else if (arg == "--max-open-files" && has_value) {
      if (auto set = kiv::platform::set_open_file_limit(std::stoull(argv[++i])); !set) {
        std::fprintf(stderr, "%s\n", set.error().text().c_str());
        return 2;
      }
    } else if (arg == "--max-connections" && has_value) {
      options.limits.max_connections = std::stoul(argv[++i]);
    } else if (arg == "--hello-timeout-ms" && has_value) {
      options.limits.hello_timeout = std::chrono::milliseconds(std::stoi(argv[++i]));
    } else if (arg == "--spawn") {
      options.spawn.assign(argv + i + 1, argv + argc);
      break;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  auto result = kiv::daemon::run_daemon(std::move(options));
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().text().c_str());
    return 1;
  }
  return 0;
}
