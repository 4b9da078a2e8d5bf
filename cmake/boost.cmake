# Boost (Asio, Beast, URL) and its configuration macros, set here for every target of the build
# and nowhere else. Asio and Beast are templates compiled into each user: a macro on one target
# would give it another Asio under the same names, and a program that links that target with
# another (the daemon with the relay, the tests with the test hub) would run whichever copy of
# each function the linker kept, with the other's object layout.
if(NOT TARGET Boost::headers)
  find_package(Boost 1.81 EXACT REQUIRED)
endif()

add_compile_definitions(BOOST_ASIO_NO_DEPRECATED)
if(WIN32)
  # Asio needs Windows 10's socket API.
  add_compile_definitions(_WIN32_WINNT=0x0A00)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

# kiv_check_boost_configuration(<folders>...): fails the configure step if a target, or a source
# file in one of the folders, sets an Asio, Beast or Boost macro of its own.
function(kiv_check_boost_configuration)
  set(own_macro "(^|;|-D)(BOOST_|ASIO_|_WIN32_WINNT)")
  kiv_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    foreach(property COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS
                     INTERFACE_COMPILE_OPTIONS)
      get_target_property(values ${target} ${property})
      if(values MATCHES "${own_macro}")
        message(FATAL_ERROR "${target} sets its own Boost configuration (${property}: "
                            "${values}); set it for every target in cmake/boost.cmake")
      endif()
    endforeach()
  endforeach()

  foreach(module IN LISTS ARGN)
    file(GLOB_RECURSE module_sources ${PROJECT_SOURCE_DIR}/${module}/*.[ch]pp)
    list(APPEND sources ${module_sources})
  endforeach()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} defines REGEX "^[ \t]*#[ \t]*define[ \t]+(BOOST_|ASIO_|_WIN32_WINNT)")
    if(defines)
      message(FATAL_ERROR "${source} sets its own Boost configuration (${defines}); set it for "
                          "every target in cmake/boost.cmake")
    endif()
  endforeach()
endfunction()
