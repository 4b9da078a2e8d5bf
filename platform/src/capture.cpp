#include "platform/src/capture.hpp"

#include <cstdint>

#include "platform/src/captured_output.hpp"

namespace kiv::platform {

std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& unset_env) {
  return run_with_output(argv, unset_env, SIZE_MAX, std::nullopt);
}

}  // namespace kiv::platform
