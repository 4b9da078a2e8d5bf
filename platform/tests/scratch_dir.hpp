#pragma once
// ScratchDir: a fresh directory per test, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"

namespace kiv::platform {

/// A new private directory under the temporary directory for one test.
struct ScratchDir {
  ScratchDir() {
    auto made = make_temp_dir("kiv-test-");
    if (!made) ADD_FAILURE() << made.error().text();
    path = made.value_or("");
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return join_path(path, name); }

  std::string path;
};

/// Writes `text` to the file `path`, byte for byte (a test's fixture).
inline void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// The permission bits of `path` itself (of a link, not of its target).
inline unsigned mode_of(const std::string& path) {
  namespace fs = std::filesystem;
  return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
}

}  // namespace kiv::platform
