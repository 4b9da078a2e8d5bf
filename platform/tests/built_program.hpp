#pragma once
// built_program: where a test finds a program this build made, without the build tree's place
// compiled in (so that every clone compiles the tests alike and shares the compiler cache).

#include <string>
#include <string_view>

namespace kiv::platform {

/// The full path of the program at `path_in_tree` inside this build tree (as
/// "supervisor/kiv_test_child"). The tree is KIV_TEST_BINARY_DIR when set, as CTest sets it,
/// else the directory above the running test program's own (test programs sit in
/// <tree>/<module>/).
std::string built_program(std::string_view path_in_tree);

}  // namespace kiv::platform
