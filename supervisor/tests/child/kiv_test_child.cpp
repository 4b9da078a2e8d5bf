// kiv_test_child: a small program that tests start as a supervised process or terminal.
//
// Usage: kiv_test_child STEP...
// The steps run in order; after the last one the program exits with code 0. Every line
// it prints is flushed at once.
//
//   exit N          exit with code N (0-255)
//   sleep S         sleep S seconds; "sleep forever" never returns
//   alloc MB        allocate MB mebibytes, touch every page, print "allocated MB"
//   env NAME        print "NAME=value", or "NAME is unset"
//   env-all         print every environment variable, one "NAME=value" per line
//   pid             print "pid N" with its own process id
//   grandchild      start "sleep 1000" in the background, in this program's process group,
//                   and print "grandchild N"
//   ignore-signals  ignore SIGTERM and SIGHUP from now on
//   print TEXT      print TEXT
//
// Example: kiv_test_child pid env KIV_SECRET exit 3

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "kiv_test_child: %s\n", why.c_str());
  std::exit(64);
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void print_environment() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    say(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void allocate(std::size_t mb) {
  // Kept for the life of the program; every byte is written so the pages are resident.
  auto* block = new char[mb << 20];
  std::memset(block, 1, mb << 20);
  say("allocated " + std::to_string(mb));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto operand = [&](std::size_t& i) -> std::string {
    if (i + 1 >= args.size()) usage(std::string(args[i]) + " needs an operand");
    return std::string(args[++i]);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view step = args[i];
    if (step == "exit") {
      return std::atoi(operand(i).c_str());
    } else if (step == "sleep") {
      const std::string seconds = operand(i);
      if (seconds == "forever") sleep_forever();
      std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(seconds.c_str())));
    } else if (step == "alloc") {
      allocate(static_cast<std::size_t>(std::atol(operand(i).c_str())));
    } else if (step == "env") {
      const std::string name = operand(i);
      const char* value = std::getenv(name.c_str());
      say(value ? name + "=" + value : name + " is unset");
    } else if (step == "env-all") {
      print_environment();
    } else if (step == "pid") {
      say("pid " + std::filesystem::read_symlink("/proc/self").string());
    } else if (step == "grandchild") {
      // A shell's background job stays in the shell's process group, which is ours.
      if (std::system("sleep 1000 </dev/null >/dev/null 2>&1 & echo grandchild $!") != 0) return 70;
    } else if (step == "ignore-signals") {
      std::signal(SIGTERM, SIG_IGN);
      std::signal(SIGHUP, SIG_IGN);
    } else if (step == "print") {
      say(operand(i));
    } else {
      usage("unknown step " + std::string(step));
    }
  }
  return 0;
}
