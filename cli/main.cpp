// The kiv executable: the command line and, with `daemon run`, the daemon.
#include "cli/src/app.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/program_arguments.hpp"
#include "platform/src/std_streams.hpp"

int main(int argc, char** argv) {
  namespace platform = kiv::platform;
  // Before anything is opened: a file must never take the place of a closed stdout or stderr
  // and receive what kiv prints.
  if (auto reserved = platform::reserve_std_streams(); !reserved) {
    (void)platform::write_all(platform::StdStream::kErr,
                              "error: " + reserved.error().text() + "\n");
    platform::end_process(1);
  }
  platform::end_process(kiv::cli::kiv_main(platform::program_arguments(argc, argv)));
}
