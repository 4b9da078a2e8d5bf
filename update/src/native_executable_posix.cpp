/*
 * On POSIX builds, a file counts as native when is_elf_program finds an ELF program for the
 * machine chosen at compile time.
 */
#include "update/src/native_executable.hpp"

#include "update/src/elf_program.hpp"

namespace kiv::update {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = kElfX86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = kElfAarch64;
#else
#error "name the ELF machine of this processor"
#endif

bool is_native_executable(const FileBytes& file) { return is_elf_program(file, kMachine); }

}  // namespace kiv::update
