// Renaming a file over another, as a log moves on to its older name: the file there may still
// be open in another process, and the moved one in this.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_from_utf8(dir))) {
    names.insert(path_to_utf8(entry.path().filename()));
  }
  return names;
}

TEST(RenameFile, ReplacesAFileThatIsStillOpenAndKeepsTheMovedOneWritable) {
  ScratchDir dir;
  const std::string current = dir / "daemon.log";
  const std::string older = dir / "daemon.log.1";
  // The older file held open, as a reader following it would hold it.
  auto held = open_append_private(older);
  ASSERT_TRUE(held.has_value()) << held.error().text();
  ASSERT_TRUE(write_all(*held, "older\n"));
  auto writer = open_append_private(current);
  ASSERT_TRUE(writer.has_value()) << writer.error().text();
  ASSERT_TRUE(write_all(*writer, "newer\n"));

  auto renamed = rename_file(current, older);
  ASSERT_TRUE(renamed.has_value()) << renamed.error().text();
  EXPECT_EQ(read_regular_file(older).value_or("(unreadable)"), "newer\n");
  ASSERT_TRUE(write_all(*writer, "more\n"));
  EXPECT_EQ(read_regular_file(older).value_or("(unreadable)"), "newer\nmore\n");

  // The replaced file leaves no trace once its holder lets it go.
  EXPECT_TRUE(write_all(*held, "unseen\n"));
  held->reset();
  EXPECT_EQ(names_in(dir.path), std::set<std::string>{"daemon.log.1"});

  auto missing = rename_file(current, older);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, OsErrorKind::kNotFound);
  EXPECT_EQ(read_regular_file(older).value_or("(unreadable)"), "newer\nmore\n");
}

}  // namespace
}  // namespace kiv::platform
