# The third-party libraries of the Windows cross build, from Debian's packages. The host's
# /usr/include is never on the include path (it would bring glibc's headers into a Windows
# build): fmt (header-only), nlohmann-json and Boost are reached through a staged directory
# holding links to just their header trees, and GoogleTest is built from Debian's source tree.
set(kiv_staged_include ${PROJECT_BINARY_DIR}/third-party/include)
file(MAKE_DIRECTORY ${kiv_staged_include})
foreach(header_tree fmt nlohmann boost)
  file(CREATE_LINK /usr/include/${header_tree} ${kiv_staged_include}/${header_tree} SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${kiv_staged_include})

# Defines GTest::gtest, GTest::gmock and GTest::gtest_main, as the host's package does.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Boost 1.81 for the relay: Asio and Beast are header-only, and Boost.URL is compiled here from
# its header-only form. Asio needs Windows 10's socket API and its libraries.
add_library(Boost::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${kiv_staged_include}
  INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0A00
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/third-party/boost_url.cpp
     CONTENT "#include <boost/url/src.hpp>\n")
add_library(kiv_boost_url STATIC ${PROJECT_BINARY_DIR}/third-party/boost_url.cpp)
target_link_libraries(kiv_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS kiv_boost_url)

# OpenSSL, libcurl and cpp-httplib (whole, header-only) are built from Debian's source packages
# by scripts/build-windows-deps, once per build tree (later runs find them current and return).
cmake_host_system_information(RESULT kiv_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(KIV_DEPS_JOBS ${kiv_cores} CACHE STRING "Parallel jobs of the Windows third-party libraries' build")
set(kiv_deps_dir ${PROJECT_BINARY_DIR}/third-party/debian)
execute_process(COMMAND ${CMAKE_COMMAND} -E env KIV_DEPS_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                        ${PROJECT_SOURCE_DIR}/scripts/build-windows-deps ${kiv_deps_dir} ${KIV_DEPS_JOBS}
                RESULT_VARIABLE kiv_deps_result)
if(NOT kiv_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/build-windows-deps failed (${kiv_deps_result}); its message says why")
endif()
set(kiv_deps_prefix ${kiv_deps_dir}/prefix)
list(APPEND CMAKE_FIND_ROOT_PATH ${kiv_deps_prefix})

# pkg-config sees these libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${kiv_deps_prefix}/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

add_library(OpenSSL::Crypto STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${kiv_deps_prefix}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_deps_prefix}/include
  INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32;advapi32;user32")
add_library(OpenSSL::SSL STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION ${kiv_deps_prefix}/lib/libssl.a
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${kiv_deps_prefix}/lib/libcurl.a
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;ws2_32;crypt32;bcrypt")

# The modules' own find_package(OpenSSL) and find_package(CURL) find the targets above.
set(OPENSSL_INCLUDE_DIR ${kiv_deps_prefix}/include CACHE PATH "" FORCE)
set(LIB_EAY ${kiv_deps_prefix}/lib/libcrypto.a CACHE FILEPATH "" FORCE)  # names on MinGW
set(SSL_EAY ${kiv_deps_prefix}/lib/libssl.a CACHE FILEPATH "" FORCE)
set(CURL_NO_CURL_CMAKE ON)
set(CURL_INCLUDE_DIR ${kiv_deps_prefix}/include CACHE PATH "" FORCE)
set(CURL_LIBRARY_RELEASE ${kiv_deps_prefix}/lib/libcurl.a CACHE FILEPATH "" FORCE)

# The tests' servers: pkg_check_modules(... cpp-httplib) makes PkgConfig::HTTPLIB from this.
file(STRINGS ${kiv_deps_prefix}/include/httplib.h kiv_httplib_version
     REGEX "^#define CPPHTTPLIB_VERSION \"[0-9.]+\"$")
string(REGEX REPLACE ".*\"(.*)\"" "\\1" kiv_httplib_version "${kiv_httplib_version}")
file(WRITE ${kiv_deps_prefix}/lib/pkgconfig/cpp-httplib.pc
  "Name: cpp-httplib\nDescription: HTTP/HTTPS server and client, header-only\n"
  "Version: ${kiv_httplib_version}\n"
  "Cflags: -I${kiv_deps_prefix}/include -DCPPHTTPLIB_OPENSSL_SUPPORT\n"
  "Libs: -L${kiv_deps_prefix}/lib -lssl -lcrypto -lws2_32 -lgdi32 -lcrypt32\n")
