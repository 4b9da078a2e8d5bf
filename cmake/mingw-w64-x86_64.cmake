# Cross-builds kiv for 64-bit Windows with Debian's mingw-w64 (posix threads variant) and runs
# the test programs under wine. Use it on a build tree of its own:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kiv_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kiv_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kiv_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kiv_mingw_triple}-windres)

# Headers and libraries come from the mingw sysroot only, never from the host's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${kiv_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++ 12 on mingw has no futex, and its atomic-wait semaphore can hang under wine; the
# winpthreads semaphore does not. GCC 12's -Wrestrict misfires inside libstdc++'s std::string
# insert when inlined at -O2 (GCC bug 105651), here on `"[" + std::string(...)`, and its
# -Wfree-nonheap-object on a std::string destroyed inside an inlined std::expected.
set(CMAKE_CXX_FLAGS_INIT "-D_GLIBCXX_USE_POSIX_SEMAPHORE=1 -Wno-restrict -Wno-free-nonheap-object")
# One self-contained .exe: the C++ runtime and winpthreads are linked in, no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest (and gtest_discover_tests) run every test program through wine, in a wine prefix kept
# inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
