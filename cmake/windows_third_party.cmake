# The third-party libraries of the Windows cross build, from Debian's packages. The host's
# /usr/include is never on the include path (it would bring glibc's headers into a Windows
# build): fmt, nlohmann-json and Boost are reached through a staged directory
# holding links to just their header trees, and GoogleTest is built from Debian's source tree.
set(kiv_staged_include ${PROJECT_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${kiv_staged_include})
foreach(header_tree fmt nlohmann boost)
  file(CREATE_LINK /usr/include/${header_tree} ${kiv_staged_include}/${header_tree} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${kiv_staged_include})

# Defines GTest::gtest, GTest::gmock and GTest::gtest_main, as the host's package does.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Boost 1.81 for the relay (its Boost.URL is compiled by cmake/boost_url.cmake; its
# configuration macros are in cmake/boost.cmake). Asio needs Windows' socket libraries.
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
