# Boost.URL (the relay parses hub addresses with it), compiled here from its header-only form
# on every system. Its url_base.ipp includes <iostream> yet writes to no stream, and with
# libstdc++ 12 that include adds a static initialiser that builds the whole C++ locale when
# kiv starts: about half a MiB of code and tables touched in every process, the daemon's
# included. The file marks <iostream> as already included, so that initialiser stays out; a
# use of the standard streams in it would not compile.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/third-party/boost_url.cpp
     CONTENT "#define _GLIBCXX_IOSTREAM 1\n#include <boost/url/src.hpp>\n")
add_library(kiv_boost_url STATIC ${PROJECT_BINARY_DIR}/third-party/boost_url.cpp)
target_link_libraries(kiv_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS kiv_boost_url)
