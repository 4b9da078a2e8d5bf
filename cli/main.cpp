// The kiv executable: the command line and, with `daemon run`, the daemon.
#include "cli/src/app.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/program_arguments.hpp"

int main(int argc, char** argv) {
  kiv::platform::end_process(kiv::cli::kiv_main(kiv::platform::program_arguments(argc, argv)));
}
