# OpenSSL and libcurl (both static) and cpp-httplib's header, built from Debian's source packages
# by scripts/build-third-party, which keeps them per machine; this build tree's
# third-party/debian/prefix links to them. Linked statically, a command's start-up loads none of
# the shared libraries that Debian's own libcurl and OpenSSL bring along.
cmake_host_system_information(RESULT kiv_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(KIV_DEPS_JOBS ${kiv_cores} CACHE STRING "Parallel jobs of the third-party libraries' build")
if(WIN32)
  set(kiv_deps_target windows)
else()
  set(kiv_deps_target linux)
endif()
set(kiv_deps_dir ${PROJECT_BINARY_DIR}/third-party/debian)
execute_process(COMMAND ${CMAKE_COMMAND} -E env KIV_DEPS_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
                        ${PROJECT_SOURCE_DIR}/scripts/build-third-party ${kiv_deps_target}
                        ${kiv_deps_dir} ${KIV_DEPS_JOBS}
                RESULT_VARIABLE kiv_deps_result)
if(NOT kiv_deps_result EQUAL 0)
  message(FATAL_ERROR "scripts/build-third-party failed (${kiv_deps_result}); its message says why")
endif()
set(kiv_deps_prefix ${kiv_deps_dir}/prefix)

if(WIN32)
  set(kiv_openssl_system_libraries ws2_32 gdi32 crypt32 advapi32 user32)
  set(kiv_curl_system_libraries ws2_32 crypt32 bcrypt)
else()
  set(kiv_openssl_system_libraries Threads::Threads ${CMAKE_DL_LIBS})
  set(kiv_curl_system_libraries Threads::Threads)
endif()

add_library(OpenSSL::Crypto STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION ${kiv_deps_prefix}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_deps_prefix}/include
  INTERFACE_LINK_LIBRARIES "${kiv_openssl_system_libraries}")
add_library(OpenSSL::SSL STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION ${kiv_deps_prefix}/lib/libssl.a
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${kiv_deps_prefix}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_deps_prefix}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;${kiv_curl_system_libraries}")

# The modules' own find_package(OpenSSL) and find_package(CURL) find the targets above.
set(OPENSSL_INCLUDE_DIR ${kiv_deps_prefix}/include CACHE PATH "" FORCE)
set(OPENSSL_CRYPTO_LIBRARY ${kiv_deps_prefix}/lib/libcrypto.a CACHE FILEPATH "" FORCE)
set(OPENSSL_SSL_LIBRARY ${kiv_deps_prefix}/lib/libssl.a CACHE FILEPATH "" FORCE)
set(LIB_EAY ${kiv_deps_prefix}/lib/libcrypto.a CACHE FILEPATH "" FORCE)  # names on MinGW
set(SSL_EAY ${kiv_deps_prefix}/lib/libssl.a CACHE FILEPATH "" FORCE)
set(CURL_NO_CURL_CMAKE ON)
set(CURL_INCLUDE_DIR ${kiv_deps_prefix}/include CACHE PATH "" FORCE)
set(CURL_LIBRARY_RELEASE ${kiv_deps_prefix}/lib/libcurl.a CACHE FILEPATH "" FORCE)

# The tests' in-process servers: cpp-httplib whole (header-only), on the OpenSSL above.
add_library(httplib::httplib INTERFACE IMPORTED GLOBAL)
set_target_properties(httplib::httplib PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kiv_deps_prefix}/include
  INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;Threads::Threads")
