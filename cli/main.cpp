// The kiv executable: the command line and, with `daemon run`, the daemon.
#include "cli/src/app.hpp"
#include "platform/src/program_arguments.hpp"

int main(int argc, char** argv) {
  return kiv::cli::kiv_main(kiv::platform::program_arguments(argc, argv));
}
