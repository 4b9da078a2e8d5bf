# fmt::fmt: fmt's headers (Debian's) and its formatting engine compiled once into a static
# library of ours, so that kiv loads no shared library of fmt's and no file compiles the engine.
add_library(kiv_fmt STATIC ${PROJECT_SOURCE_DIR}/third_party/fmt.cpp)
if(WIN32)
  target_include_directories(kiv_fmt SYSTEM PUBLIC ${kiv_staged_include})
endif()
add_library(fmt::fmt ALIAS kiv_fmt)
