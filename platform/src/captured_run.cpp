/*
 * A bounded run of a helper. It turns the relative limit into a deadline counted from now, passes
 * no variables to unset, and returns only the output, dropping the exit status.
 */
#include "platform/src/captured_run.hpp"

#include "platform/src/captured_output.hpp"

namespace kiv::platform {

std::expected<std::string, OsError> run_captured(const std::vector<std::string>& argv,
                                                 std::size_t max_output,
                                                 std::chrono::milliseconds limit) {
  auto run = run_with_output(argv, {}, max_output, std::chrono::steady_clock::now() + limit);
  if (!run) return std::unexpected(run.error());
  return std::move(run->output);
}

}  // namespace kiv::platform
