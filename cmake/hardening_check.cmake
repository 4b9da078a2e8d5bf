# The test BuildHardening: scripts/check-hardening reads every program and static library this
# build makes, and OpenSSL's and libcurl's libraries, for the properties cmake/hardening.cmake
# gives them. HardeningCheckCatchesWeakBuilds shows that the check fails each property on a
# small program or library made without it.
#
# A program with no local array and no fortifiable call has nothing the compiler guards, so no
# call shows that it would have: its target sets KIV_NOTHING_TO_GUARD, and only what the linker
# gives it is checked.

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

function(kiv_add_hardening_check)
  kiv_targets_below(${PROJECT_SOURCE_DIR} defined)
  set(targets)
  foreach(target IN LISTS defined)
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" AND NOT excluded)
      list(APPEND targets ${target})
    endif()
  endforeach()
  # The Windows build compiles GoogleTest itself, in a directory built only for what links it.
  foreach(library GTest::gtest GTest::gmock GTest::gtest_main)
    get_target_property(imported ${library} IMPORTED)
    if(NOT imported)
      list(APPEND targets ${library})
    endif()
  endforeach()

  set(programs)
  set(libraries)
  set(unguarded)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(nothing_to_guard ${target} KIV_NOTHING_TO_GUARD)
    if(nothing_to_guard)
      list(APPEND unguarded $<TARGET_FILE:${target}>)
    elseif(type STREQUAL EXECUTABLE)
      list(APPEND programs $<TARGET_FILE:${target}>)
    else()
      list(APPEND libraries $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  set(third_party)
  foreach(library libcrypto.a libssl.a libcurl.a)
    list(APPEND third_party ${kiv_deps_prefix}/lib/${library})
  endforeach()

  # Programs and the C libraries call fortified functions wherever _FORTIFY_SOURCE applies (the
  # libraries' own build is always optimised); a C++ library of ours may make no such call.
  if(WIN32)
    set(system windows)
    set(program_calls stack)
    set(third_party_calls stack)
  else()
    set(system linux)
    if(KIV_FORTIFY)
      set(program_calls $<IF:$<CONFIG:Debug>,stack,stack$<COMMA>fortified>)
    else()
      set(program_calls stack)
    endif()
    set(third_party_calls stack,fortified)
  endif()
  add_test(NAME BuildHardening
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-hardening ${system}
                   --calls=${program_calls} ${programs}
                   --calls=${third_party_calls} ${third_party}
                   --calls=stack ${libraries}
                   --calls=none ${unguarded})
  add_test(NAME HardeningCheckCatchesWeakBuilds
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-hardening-test ${system} ${CMAKE_C_COMPILER})
endfunction()
