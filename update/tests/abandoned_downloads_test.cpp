/*
 * Checks temporary_file_owner on names that each differ from the exact form in one way. An owner
 * is expected only for a positive decimal pid between the exact prefix and the lower-case ".tmp"
 * suffix. The pid must have no sign, leading zero or other character, and must fit in a signed
 * 64-bit value. INT64_MAX passes, and 9223372036854775808, one above it, does not.
 */
#include "update/src/abandoned_downloads.hpp"

#include <gtest/gtest.h>

namespace kiv::update {
namespace {

TEST(AbandonedDownloads, OnlyTheExactTemporaryNameNamesAnOwner) {
  struct Case {
    const char* name;
    std::optional<platform::ProcessId> owner;
  };
  const Case cases[] = {
      {".kiv-update-4242.tmp", 4242},
      {".kiv-update-9223372036854775807.tmp", INT64_MAX},
      {".kiv-update-.tmp", std::nullopt},
      {".kiv-update-0.tmp", std::nullopt},
      {".kiv-update-04242.tmp", std::nullopt},
      {".kiv-update--4242.tmp", std::nullopt},
      {".kiv-update-+4242.tmp", std::nullopt},
      {".kiv-update-42a.tmp", std::nullopt},
      {".kiv-update-9223372036854775808.tmp", std::nullopt},
      {".kiv-update-4242.tmp.old", std::nullopt},
      {"x.kiv-update-4242.tmp", std::nullopt},
      {".kiv-update-4242.TMP", std::nullopt},
      {"kiv", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(temporary_file_owner(c.name), c.owner);
  }
}

}  // namespace
}  // namespace kiv::update
