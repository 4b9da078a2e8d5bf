#pragma once
// The policy of an update of the running program: which release to look for, whether to
// install it, and how the update ended. The command line only prints the outcome and draws
// the spinner and the progress bar.
//
//   auto outcome = update::update_program(request, display);
//   if (!outcome) ... outcome.error() is the user-facing error
//   std::visit(..., *outcome);  // one printed form per outcome

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "base/src/error.hpp"
#include "update/src/download.hpp"
#include "update/src/help_links.hpp"
#include "update/src/release_lookup.hpp"

namespace kiv::update {

/// What the user asked of the update, and what the program knows of itself.
struct UpdateRequest {
  std::string base{};                    // the release server; trailing "/" are dropped
  std::optional<std::string> version{};  // the release to install instead of the latest, as typed
  bool check = false;                    // only say whether a newer release is out
  bool force = false;                    // install even the release that runs
  std::string running_version{};         // the version of the running program
  std::string target{};                  // this build's release target
  HelpLinks links{};
};

/// The named release is the one running: nothing was looked up.
struct AlreadyInstalled {};
/// Only checked: the release found, and whether it is newer than the running one.
struct Checked {
  Release release;
  bool newer = false;
};
/// Nothing to install: the release found at `base` is not newer. `same`: it is the running one.
struct UpToDate {
  Release release;
  std::string base;  // without trailing "/"
  bool same = false;
};
/// The release's build replaced the program at `path`.
struct Updated {
  Release release;
  std::string path;
};
/// How an update that did not fail ended.
using UpdateOutcome = std::variant<AlreadyInstalled, Checked, UpToDate, Updated>;

/// What is shown while an update works; every call comes from the thread that runs
/// update_program, each "started" followed by its "ended" whatever happens in between.
class UpdateDisplay {
 public:
  virtual ~UpdateDisplay() = default;
  virtual void lookup_started() = 0;
  virtual void lookup_ended() = 0;
  /// A download of `size` bytes (nothing: unknown) begins; gives what receives its progress,
  /// or null.
  virtual DownloadProgress* download_started(std::optional<std::uint64_t> size) = 0;
  virtual void download_ended() = 0;
};

/// Checks the request (the version must be one that may go into an address, the program must
/// not belong to a package manager, the server must be an https address), looks the release
/// up, and installs its build when it is newer, named, or forced. Downloads that updates
/// killed outright left beside the program are removed first. An exception escaping a step
/// becomes "internal" with its text.
std::expected<UpdateOutcome, base::Error> update_program(const UpdateRequest& request,
                                                         UpdateDisplay& display);

}  // namespace kiv::update
