// The kiv executable: the command line and, with `daemon run`, the daemon.
#include <string>
#include <vector>

#include "cli/src/app.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kiv::cli::kiv_main(words);
}
