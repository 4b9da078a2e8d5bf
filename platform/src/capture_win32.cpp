/*
 * Windows form of run_captured. It calls run_with_output with no output cap (SIZE_MAX) and no
 * deadline, then repackages the status and output.
 */
#include "platform/src/capture.hpp"

#include "platform/src/captured_output_win32.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& unset_env) {
  auto run = run_with_output(argv, unset_env, SIZE_MAX, std::nullopt);
  if (!run) return std::unexpected(run.error());
  return CapturedRun{std::move(run->status), std::move(run->output)};
}

}  // namespace kiv::platform
