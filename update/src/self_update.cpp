/*
 * Runs a self-update as a fixed sequence. It validates any named version, finds the program's own
 * path, refuses a package-managed install, clears abandoned downloads (unless only checking) and
 * checks the base address. It then looks up the release, chooses among the four outcomes, and
 * downloads beside the program before replacing it. Lookup and download run through run_step, so
 * an escaping std::exception becomes an error, and each is bracketed by the display's started and
 * ended calls. The temporary file is guarded by InterruptCleanup while downloading and removed by
 * install after the replace attempt.
 */
#include "update/src/self_update.hpp"

#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "base/src/white_space.hpp"
#include "http/src/address.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/interrupt_cleanup.hpp"
#include "platform/src/program_file.hpp"
#include "update/src/abandoned_downloads.hpp"
#include "update/src/version.hpp"

namespace kiv::update {
namespace {

using base::ErrorCode;

/// Runs one blocking step; an exception escaping it becomes "internal" with its text.
template <class T, class F>
std::expected<T, base::Error> run_step(F&& step) {
  try {
    // The step's own result converts to expected<T, base::Error>; only std::exception is caught.
    return step();
  } catch (const std::exception& e) {
    return std::unexpected(base::Error{ErrorCode::kInternal, e.what()});
  }
}

/// The version asked for, trimmed, when all of it may go into an address.
std::expected<std::string, base::Error> wanted_version(const std::string& typed) {
  const std::string trimmed(base::trim_white_space(typed));
  // The error message shows the text as typed, not trimmed.
  if (!parse_version(typed) || !has_plain_build_metadata(trimmed)) {
    return std::unexpected(
        base::Error{ErrorCode::kInvalidArgument, fmt::format("{} is not a version", typed)}
            .with_hint("a version looks like 0.2.0 or 0.2.0-beta.1"));
  }
  return trimmed;
}

/// The running program's path, links resolved where that works.
std::expected<std::string, base::Error> program_path() {
  auto path = platform::current_executable();
  if (!path) return std::unexpected(base::Error{ErrorCode::kInternal, path.error().reason()});
  std::error_code ignored;
  // The error_code overload does not throw; on failure, the unresolved path is used. A link into a
  // package manager's tree is then recognised by its real location.
  auto canonical = std::filesystem::canonical(*path, ignored);
  return ignored ? *path : canonical.string();
}

/// Refuses a program that a package manager keeps up to date itself.
std::expected<void, base::Error> check_not_packaged(const std::string& path) {
  const auto manager = package_manager_of(path);
  if (!manager) return {};
  return std::unexpected(base::Error{ErrorCode::kFailedPrecondition,
                                     fmt::format("kiv at {} is installed by {}", path, *manager)}
                             .with_hint(*manager == "Homebrew"
                                            ? "update it with: brew upgrade kiv"
                                            : "update it with your Nix configuration"));
}

/// Whether `release` is newer than the running version (false when either cannot be read).
bool is_newer(const Release& release, const std::string& running_version) {
  const auto release_version = parse_version(release.version);
  const auto running = parse_version(running_version);
  // When either version cannot be parsed, the answer is false, so an unreadable version never
  // triggers an install.
  return release_version && running && compare_versions(*release_version, *running) > 0;
}

/// Puts the proven download in place of the program, only while `path` is still the running
/// program's file; the download is removed whatever happens.
std::expected<void, base::Error> install(const std::string& download, const std::string& path,
                                         const HelpLinks& links) {
  // Checked just before replacing, so only the running program's file is replaced.
  auto is_running = platform::names_running_program(path);
  std::expected<void, base::Error> result;
  if (!is_running) {
    result = std::unexpected(replace_failed_error(is_running.error(), links));
  } else if (!*is_running) {
    result = std::unexpected(base::Error{
        ErrorCode::kInternal,
        fmt::format("could not replace the kiv binary: {} is no longer the running program",
                    path)});
  } else if (auto replaced = platform::replace_program_file(download, path); !replaced) {
    result = std::unexpected(replace_failed_error(replaced.error(), links));
  }
  (void)platform::remove_file(download);
  return result;
}

}  // namespace

std::expected<UpdateOutcome, base::Error> update_program(const UpdateRequest& request,
                                                         UpdateDisplay& display) {
  std::string base = request.base;
  while (base.ends_with('/')) base.pop_back();

  std::optional<std::string> wanted;
  if (request.version) {
    auto version = wanted_version(*request.version);
    if (!version) return std::unexpected(version.error());
    // This short cut runs before any file or network work: typed "v0.2.0" with running "0.2.0"
    // returns AlreadyInstalled, unless forced or only checking.
    if (strip_v(*version) == request.running_version && !request.force && !request.check) {
      return AlreadyInstalled{};
    }
    wanted = std::move(*version);
  }

  auto path = program_path();
  if (!path) return std::unexpected(path.error());
  // This is empty when the path has no parent; the install refuses that later, but a check still
  // works.
  const std::string directory = std::filesystem::path(*path).parent_path().string();
  // A check skips the package-manager refusal and the cleanup, so it also works for installs a
  // package manager keeps.
  if (!request.check) {
    if (auto own = check_not_packaged(*path); !own) return std::unexpected(own.error());
    // An update killed outright leaves its download behind, under a name no later run reuses.
    if (!directory.empty()) remove_abandoned_downloads(directory);
  }
  if (auto address = http::check_address(base); !address) {
    return std::unexpected(
        base::Error{ErrorCode::kInvalidArgument,
                    fmt::format("{} is not an https address", http::redact_url(base))}
            .with_hint(
                "give an https address with --base or KIV_DL (plain http only to this machine)"));
  }

  const ReleaseSite site{.base = base,
                         .target = request.target,
                         .policy = download_agent(request.running_version, request.target),
                         .links = request.links};
  display.lookup_started();
  // `wanted` is nullopt when no version was named, which asks for the latest release.
  auto release = run_step<Release>([&] { return find_release(site, wanted); });
  // Called before the result is checked, so every lookup_started is followed by its ended call.
  display.lookup_ended();
  if (!release) return std::unexpected(release.error());

  const bool newer = is_newer(*release, request.running_version);
  const bool same = strip_v(release->version) == request.running_version;
  if (request.check) return Checked{std::move(*release), newer};
  // With no version, only a newer release is installed; a named version is installed unless it is
  // the running one; force installs always. For example, running 0.3.0 with a named 0.2.0 installs
  // 0.2.0, while a latest of 0.2.0 gives UpToDate with `same` false.
  if (!request.force && ((!request.version && !newer) || same)) {
    return UpToDate{std::move(*release), base, same};
  }
  // A missing build is reported only now, after the check and up-to-date outcomes have returned.
  if (!release->asset) {
    return std::unexpected(no_build_error(release->version, request.target, site.links));
  }
  if (directory.empty()) {
    return std::unexpected(base::Error{ErrorCode::kInternal, "the kiv binary has no directory"});
  }

  // Ctrl+C or a termination request from here on still removes the temporary file.
  const platform::InterruptCleanup cleanup(temporary_path(directory));
  // `progress` may be null; the size is the manifest's, or nothing for a named version.
  DownloadProgress* progress = display.download_started(release->asset->size);
  auto download = run_step<std::string>(
      [&] { return download_release(site, *release->asset, directory, progress); });
  display.download_ended();
  if (!download) return std::unexpected(download.error());

  // Install runs while `cleanup` is still alive, so an interrupt during the replace still removes
  // the temporary file.
  if (auto installed = install(*download, *path, site.links); !installed) {
    return std::unexpected(installed.error());
  }
  return Updated{std::move(*release), *path};
}

}  // namespace kiv::update
