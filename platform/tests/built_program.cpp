#include "platform/tests/built_program.hpp"

#include <gtest/gtest.h>

#include "platform/src/current_process.hpp"
#include "platform/src/env.hpp"
#include "platform/src/paths.hpp"

namespace kiv::platform {

namespace {

/// The build tree the running test program belongs to; empty (and a failed test) when unknown.
std::string build_tree() {
  if (auto set = get_env_nonempty("KIV_TEST_BINARY_DIR")) return *set;
  auto self = current_executable();
  if (!self) {
    ADD_FAILURE() << "cannot find this test program's build tree: " << self.error().text();
    return {};
  }
  return path_to_utf8(path_from_utf8(*self).parent_path().parent_path());
}

}  // namespace

std::string built_program(std::string_view path_in_tree) {
  const std::string joined = join_path(build_tree(), path_in_tree);
  // Absolute, because tests start programs from other working directories too.
  return normal_absolute_path(joined).value_or(joined);
}

}  // namespace kiv::platform
