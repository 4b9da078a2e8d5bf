#include "platform/src/new_file.hpp"

#include <gtest/gtest.h>

#include "platform/src/files.hpp"
#include "platform/tests/scratch_dir.hpp"

namespace kiv::platform {
namespace {

// A download is checked by reading back what was written, through the handle that wrote it.
TEST(NewFile, ReadsBackWhatWasWrittenWithoutMovingTheNextWrite) {
  ScratchDir dir;
  auto file = NewFile::create(dir / "download.tmp");
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write("hello world"));
  EXPECT_EQ(file->read_at(6, 5).value_or("?"), "world");
  EXPECT_EQ(file->read_at(0, 0).value_or("?"), "");
  EXPECT_FALSE(file->read_at(6, 6)) << "a read past the end gave bytes";
  EXPECT_FALSE(file->read_at(1ull << 40, 1));
  ASSERT_TRUE(file->write("!"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_file(dir / "download.tmp").value_or(""), "hello world!");
}

}  // namespace
}  // namespace kiv::platform
