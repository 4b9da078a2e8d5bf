#pragma once
// Where tests of any module find the test child program (its steps are listed at the top of
// its source). A test program that includes this names it with
// kiv_tests_run_program(<tests> KIV_TEST_CHILD_IN_TREE kiv_test_child).

#include <string>

#include "platform/tests/built_program.hpp"

namespace kiv::supervisor {

/// The full path of this build's test child program.
inline std::string test_child_program() { return platform::built_program(KIV_TEST_CHILD_IN_TREE); }

}  // namespace kiv::supervisor
