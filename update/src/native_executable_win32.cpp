/*
 * On Windows builds, the check is left to is_pe_program, with the PE machine number of the
 * processor being compiled for.
 */
#include "update/src/native_executable.hpp"

#include "update/src/pe_program.hpp"

namespace kiv::update {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = kPeAmd64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = kPeArm64;
#else
#error "name the PE machine of this processor"
#endif

bool is_native_executable(const FileBytes& file) { return is_pe_program(file, kMachine); }

}  // namespace kiv::update
