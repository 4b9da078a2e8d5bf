# Build hardening of every target compiled and linked here, as distributions build network
# daemons: kiv reads a hub's traffic, gateway and release-server answers and a local socket.
# scripts/build-third-party gives OpenSSL and libcurl the same set, and the test BuildHardening
# (cmake/hardening_check.cmake) reads the results.
#
#   Linux:   position-independent executables (the image is placed at random too), the stack
#            protector, fortified libc calls, control-flow protection (IBT, shadow stacks),
#            format-string warnings as errors, and the relocated data made read-only before
#            main runs (RELRO with every symbol bound at start).
#   Windows: ASLR with high entropy and DEP (said here, not left to the linker's defaults), the
#            stack protector (mingw-w64 takes it from libssp, which linking with the flag adds),
#            and the format-string warnings.
#
# _FORTIFY_SOURCE needs optimisation, so a Debug build leaves it out; so do the sanitizer and
# fuzz builds, whose sanitizers check those calls themselves (the fortified forms would bypass
# AddressSanitizer's interceptors).

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

if(WIN32)
  set(KIV_FORTIFY OFF)
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
else()
  # Said outright rather than left to Debian's compiler default: CMake adds neither flag on its
  # own unless asked through CMAKE_POSITION_INDEPENDENT_CODE, which makes libraries -fPIC.
  add_compile_options(-fPIE -fcf-protection)
  add_link_options(-pie -Wl,-z,relro,-z,now)
  if(KIV_SANITIZE OR KIV_FUZZ)
    set(KIV_FORTIFY OFF)
  else()
    set(KIV_FORTIFY ON)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
endif()
