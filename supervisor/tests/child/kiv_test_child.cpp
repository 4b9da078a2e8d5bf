// kiv_test_child: a small program that tests start as a supervised process or terminal.
//
// Usage: kiv_test_child STEP...
// The steps run in order; after the last one the program exits with code 0. Every line
// it prints is written at once, ending in a bare line feed on every system.
//
//   exit N          exit with code N (0-255)
//   sleep S         sleep S seconds; "sleep forever" never returns
//   alloc MB        allocate MB mebibytes, touch every page, print "allocated MB"
//   env NAME        print "NAME=value", or "NAME is unset"
//   pid             print "pid N" with its own process id
//   grandchild      start a program that sleeps 1000 s as a member of this program's tree
//                   (its process group; on Windows its job) and print "grandchild N"
//   ignore-signals  ignore the stop requests the system can deliver from now on (SIGTERM
//                   and SIGHUP; on Windows Ctrl+C and Ctrl+Break)
//   print TEXT      print TEXT
//
// Example: kiv_test_child pid env KIV_SECRET exit 3

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/src/current_process.hpp"
#include "platform/src/env.hpp"
#include "platform/src/std_streams.hpp"
#include "supervisor/tests/child/child_tree.hpp"

namespace {

void say(const std::string& line) {
  (void)kiv::platform::write_all(kiv::platform::StdStream::kOut, line + "\n");
}

[[noreturn]] void usage(const std::string& why) {
  (void)kiv::platform::write_all(kiv::platform::StdStream::kErr, "kiv_test_child: " + why + "\n");
  std::exit(64);
}

void sleep_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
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
      const auto value = kiv::platform::get_env(name);
      say(value ? name + "=" + *value : name + " is unset");
    } else if (step == "pid") {
      say("pid " + std::to_string(kiv::platform::current_pid()));
    } else if (step == "grandchild") {
      const auto grandchild = kiv::test_child::start_grandchild();
      if (!grandchild) return 70;
      say("grandchild " + std::to_string(*grandchild));
    } else if (step == "ignore-signals") {
      kiv::test_child::ignore_stop_requests();
    } else if (step == "print") {
      say(operand(i));
    } else {
      usage("unknown step " + std::string(step));
    }
  }
  return 0;
}
