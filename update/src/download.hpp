#pragma once
// The checked download of a build into a temporary file beside the program, and the errors of
// putting it in the program's place.

#include <cstdint>
#include <expected>
#include <string>

#include "base/src/error.hpp"
#include "platform/src/os_error.hpp"
#include "update/src/help_links.hpp"
#include "update/src/release_lookup.hpp"

namespace kiv::update {

/// Receives a download's progress, from the thread that downloads.
class DownloadProgress {
 public:
  virtual ~DownloadProgress() = default;
  /// The expected length in bytes, once the server has declared it.
  virtual void set_total(std::uint64_t bytes) = 0;
  /// The bytes written so far.
  virtual void set_position(std::uint64_t bytes) = 0;
};

/// The most a build may weigh: the cap of a download of unknown size, and the largest size a
/// release may declare (so that size + 1 can neither wrap nor fill the disk).
inline constexpr std::uint64_t kMaxBuildSize = 512ull * 1024 * 1024;

/// The temporary file's name for process `pid`: ".kiv-update-{pid}.tmp".
std::string temporary_name(std::int64_t pid);

/// This process's temporary file in `directory`.
std::string temporary_path(const std::string& directory);

/// Downloads `asset` into the temporary file in `directory` and proves it: its length (when the
/// release states one), its SHA-256 and that it is a program of this platform. Gives the
/// temporary file's path; on any failure the file is gone.
std::expected<std::string, base::Error> download_release(const ReleaseSite& site,
                                                         const Asset& asset,
                                                         const std::string& directory,
                                                         DownloadProgress* progress);

/// "could not replace the kiv binary: {}".
base::Error replace_failed_error(const platform::OsError& error, const HelpLinks& links);

}  // namespace kiv::update
