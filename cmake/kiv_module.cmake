# One library target per module: <module>/src/*.cpp becomes kiv_<module>, and
# <module>/tests/*_test.cpp becomes one GoogleTest program kiv_<module>_tests.
# Files ending in _posix.cpp (tests: _posix_test.cpp) are built on POSIX systems and those
# ending in _win32.cpp (_win32_test.cpp) on Windows; the other system's files are left out.

set(KIV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough)
if(KIV_WERROR)
  list(APPEND KIV_WARNINGS -Werror)
endif()

# __FILE__ (in the tests' failure messages) names files from the checkout's top, so that a
# clone elsewhere compiles alike and a compiler cache serves it: a unity build includes each
# file by its full path.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# Each function and object in its own section, so that the linker can leave out what kiv never
# uses (see the kiv target in cli/).
if(NOT WIN32)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

# A vptr report stops the program only under UBSAN_OPTIONS=halt_on_error=1, as `make test` runs
# it: a test that spends every descriptor runs without it (UBSan probes a vtable through a pipe).
if(KIV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all
                      -fsanitize-recover=vptr)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every module's code instrumented for libFuzzer's coverage, with
# AddressSanitizer and UndefinedBehaviorSanitizer.
if(KIV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # libstdc++ 12 offers <expected> only when __cpp_concepts says 202002; clang 16 has what
  # std::expected needs but still reports 201907.
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
endif()

# Listing a test program's tests runs it; under wine the first run also sets up the wine prefix.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(KIV_TEST_DISCOVERY_TIMEOUT 180)
else()
  set(KIV_TEST_DISCOVERY_TIMEOUT 5)
endif()

set(KIV_TEST_PRECOMPILED_HEADERS <gmock/gmock.h> <gtest/gtest.h> <algorithm> <chrono> <cstdint>
    <expected> <filesystem> <functional> <map> <memory> <mutex> <optional> <string>
    <string_view> <thread> <utility> <variant> <vector>)

# kiv_module(<name> [DEPS <targets>...])
function(kiv_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  if(sources)
    add_library(kiv_${name} STATIC ${sources})
    target_include_directories(kiv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(kiv_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(kiv_${name} INTERFACE)
    target_include_directories(kiv_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(kiv_${name} INTERFACE ${ARG_DEPS})
  endif()
  if(sources)
    target_compile_options(kiv_${name} PRIVATE ${KIV_WARNINGS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  # Tests of one system's implementation end in _posix_test.cpp or _win32_test.cpp.
  if(WIN32)
    list(FILTER tests EXCLUDE REGEX "_posix_test\\.cpp$")
  else()
    list(FILTER tests EXCLUDE REGEX "_win32_test\\.cpp$")
  endif()
  if(tests)
    add_executable(kiv_${name}_tests ${tests})
    # Test files are compiled with light optimisation, whatever the build type: they are nearly
    # all template code that takes twice as long at -O2 and runs for microseconds, while the
    # modules they test keep the build type's flags. (-Og compiles faster than -O0, which emits
    # every trivial inline function; mingw's static libstdc++ also clashes with the copy of
    # std::type_info::operator== that -O0 emits.)
    target_compile_options(kiv_${name}_tests PRIVATE ${KIV_WARNINGS} -Og)
    target_link_libraries(kiv_${name}_tests PRIVATE kiv_${name} ${ARG_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    # GoogleTest's headers take longer to read than most test files take to compile: each
    # test program reads them once, with the standard headers every test uses.
    target_precompile_headers(kiv_${name}_tests PRIVATE ${KIV_TEST_PRECOMPILED_HEADERS})
    # Every module's tests may reach the system through the platform's test helpers.
    if(TARGET kiv_platform_testing)
      target_link_libraries(kiv_${name}_tests PRIVATE kiv_platform_testing)
    endif()
    gtest_discover_tests(kiv_${name}_tests DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT ${KIV_TEST_DISCOVERY_TIMEOUT}
                         PROPERTIES ENVIRONMENT "KIV_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()

# kiv_tests_run_program(<tests> <define> <program>): the test program <tests> starts <program>,
# which is built first, and finds it through the macro <define>: the program's path inside the
# build tree, which platform::built_program makes whole. Only that part is compiled in, the same
# in every clone, so that clones at other places share the compiler cache.
function(kiv_tests_run_program tests define program)
  add_dependencies(${tests} ${program})
  set(in_tree "$<PATH:RELATIVE_PATH,$<TARGET_FILE:${program}>,${PROJECT_BINARY_DIR}>")
  target_compile_definitions(${tests} PRIVATE ${define}="${in_tree}")
endfunction()

# kiv_fuzzer(<name> <source> DEPS <targets>...): a libFuzzer program of the fuzz build. Its
# seeds are in fuzz/corpus beside the source; scripts/fuzz-frames runs every such program.
function(kiv_fuzzer name source)
  if(NOT KIV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${KIV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY kiv_fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY kiv_fuzz_lines
               "$<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")
endfunction()

# The target kiv_fuzzers builds every fuzzer; fuzzers.txt in the build directory lists them, one
# line each: the program, then its seed directory.
function(kiv_list_fuzzers)
  get_property(fuzzers GLOBAL PROPERTY kiv_fuzzers)
  get_property(lines GLOBAL PROPERTY kiv_fuzz_lines)
  add_custom_target(kiv_fuzzers DEPENDS ${fuzzers})
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzzers.txt CONTENT "${content}\n")
endfunction()
