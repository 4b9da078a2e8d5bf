// Updates kiv to the latest (or a chosen) release.
#include "cli/src/cmd_update.hpp"

#include <fmt/format.h>

#include <exception>
#include <filesystem>

#include "base/src/version.hpp"
#include "base/src/white_space.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/progress_bar.hpp"
#include "cli/src/settings.hpp"
#include "cli/src/spinner.hpp"
#include "cli/src/style.hpp"
#include "http/src/address.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/interrupt_cleanup.hpp"
#include "platform/src/program_file.hpp"
#include "update/src/abandoned_downloads.hpp"
#include "update/src/download.hpp"
#include "update/src/release_lookup.hpp"
#include "update/src/version.hpp"

namespace kiv::cli {

namespace {

update::HelpLinks help_links() {
  return {.releases_page = std::string(kReleasesPageUrl),
          .source = std::string(kSourceUrl),
          .install_script = std::string(kInstallScriptUrl)};
}

/// Runs one blocking step; an exception escaping it becomes "internal" with its text.
template <class T, class F>
std::expected<T, CliError> run_job(F&& job) {
  try {
    auto result = job();
    if (!result) return std::unexpected(std::move(result.error()));
    return std::move(*result);
  } catch (const std::exception& e) {
    return std::unexpected(CliError(ErrorCode::kInternal, e.what()));
  }
}

void report_already_installed(bool json) {
  if (json) {
    print_json({{"current", base::program_version()}, {"target", kReleaseTarget}, {"updated", false}});
    return;
  }
  print_ok(false, fmt::format("kiv {} is already installed (again: --force)", base::program_version()));
}

void report_check(bool json, const update::Release& release, bool newer) {
  if (json) {
    print_json({{"current", base::program_version()},
                {"latest", release.version},
                {"target", kReleaseTarget},
                {"updateAvailable", newer}});
    return;
  }
  if (newer) {
    print_next(false, fmt::format("kiv {} is out (this is {}): kiv update",
                                  paint(kBold, strip_controls(release.version)), base::program_version()));
  } else {
    print_ok(false, fmt::format("kiv {} is the latest", base::program_version()));
  }
}

void report_up_to_date(bool json, const std::string& base, const update::Release& release,
                       bool same) {
  if (json) {
    print_json({{"current", base::program_version()},
                {"latest", release.version},
                {"target", kReleaseTarget},
                {"updated", false}});
    return;
  }
  print_ok(false, fmt::format("kiv {} is the latest", base::program_version()));
  if (!same) {
    print_line(false,
               paint(kDimmed, fmt::format("the newest release at {} is {}", strip_controls(base),
                                          strip_controls(release.version))));
  }
}

void report_updated(bool json, const std::string& path, const update::Release& release) {
  if (json) {
    print_json({{"path", path},
                {"previous", base::program_version()},
                {"target", kReleaseTarget},
                {"updated", true},
                {"version", release.version}});
    return;
  }
  print_ok(false, fmt::format("kiv {} → {}", base::program_version(),
                              paint(kBold, strip_controls(update::strip_v(release.version)))));
  print_next(false,
             "a running daemon keeps the old version until: kiv daemon stop && kiv daemon start");
}

/// The running program's path, links resolved where that works.
std::expected<std::string, CliError> program_path() {
  auto path = platform::current_executable();
  if (!path) return std::unexpected(CliError(ErrorCode::kInternal, path.error().reason()));
  std::error_code ignored;
  auto canonical = std::filesystem::canonical(*path, ignored);
  return ignored ? *path : canonical.string();
}

/// Puts the proven download in place of the program, only while `path` is still the running
/// program's file; the download is removed whatever happens.
std::expected<void, CliError> install(const std::string& download, const std::string& path,
                                      const update::HelpLinks& links) {
  auto is_running = platform::names_running_program(path);
  std::expected<void, CliError> result;
  if (!is_running) {
    result = std::unexpected(update::replace_failed_error(is_running.error(), links));
  } else if (!*is_running) {
    result = std::unexpected(CliError(
        ErrorCode::kInternal,
        fmt::format("could not replace the kiv binary: {} is no longer the running program",
                    path)));
  } else if (auto replaced = platform::replace_program_file(download, path); !replaced) {
    result = std::unexpected(update::replace_failed_error(replaced.error(), links));
  }
  (void)platform::remove_file(download);
  return result;
}

RunResult self_update(const CommandDef&, const Cli& cli, CliContext& context) {
  const UpdateArgs args = UpdateArgs::read(cli.matches);
  const bool json = context.json;
  std::string base = args.base;
  while (base.ends_with('/')) base.pop_back();

  // The version is used trimmed, and only when all of it may go into an address.
  std::optional<std::string> wanted;
  if (args.version) {
    const std::string trimmed(base::trim_white_space(*args.version));
    if (!update::parse_version(*args.version) || !update::has_plain_build_metadata(trimmed)) {
      return std::unexpected(
          CliError(ErrorCode::kInvalidArgument, fmt::format("{} is not a version", *args.version))
              .with_hint("a version looks like 0.2.0 or 0.2.0-beta.1"));
    }
    if (update::strip_v(trimmed) == base::program_version() && !args.force && !args.check) {
      report_already_installed(json);
      return 0;
    }
    wanted = trimmed;
  }

  auto path = program_path();
  if (!path) return std::unexpected(path.error());
  const std::string directory = std::filesystem::path(*path).parent_path().string();
  if (!args.check) {
    if (auto manager = update::package_manager_of(*path)) {
      return std::unexpected(CliError(ErrorCode::kFailedPrecondition,
                                      fmt::format("kiv at {} is installed by {}", *path, *manager))
                                 .with_hint(*manager == "Homebrew"
                                                ? "update it with: brew upgrade kiv"
                                                : "update it with your Nix configuration"));
    }
    // An update killed outright leaves its download behind, under a name no later run reuses.
    if (!directory.empty()) update::remove_abandoned_downloads(directory);
  }
  if (auto address = http::check_address(base); !address) {
    return std::unexpected(
        CliError(ErrorCode::kInvalidArgument,
                 fmt::format("{} is not an https address", http::redact_url(base)))
            .with_hint(
                "give an https address with --base or KIV_DL (plain http only to this machine)"));
  }

  const update::ReleaseSite site{.base = base,
                                 .target = std::string(kReleaseTarget),
                                 .policy = update::download_agent(base::program_version(), kReleaseTarget),
                                 .links = help_links()};
  auto spinner = start_spinner(json, "looking for a release");
  auto release = run_job<update::Release>([&] { return update::find_release(site, wanted); });
  if (spinner) spinner->clear();
  if (!release) return std::unexpected(release.error());

  const auto release_version = update::parse_version(release->version);
  const auto running_version = update::parse_version(base::program_version());
  const bool newer = release_version && running_version &&
                     update::compare_versions(*release_version, *running_version) > 0;
  const bool same = update::strip_v(release->version) == base::program_version();

  if (args.check) {
    report_check(json, *release, newer);
    return 0;
  }
  if (!args.force && ((!args.version && !newer) || same)) {
    report_up_to_date(json, base, *release, same);
    return 0;
  }
  if (!release->asset) {
    return std::unexpected(update::no_build_error(release->version, kReleaseTarget, site.links));
  }

  if (directory.empty())
    return std::unexpected(CliError(ErrorCode::kInternal, "the kiv binary has no directory"));

  // Ctrl+C or a termination request from here on still removes the temporary file.
  const platform::InterruptCleanup cleanup(update::temporary_path(directory));
  auto bar = download_progress_bar(json, release->asset->size);
  auto download = run_job<std::string>(
      [&] { return update::download_release(site, *release->asset, directory, bar.get()); });
  if (bar) bar->finish();
  if (!download) return std::unexpected(download.error());

  if (auto installed = install(*download, *path, site.links); !installed) {
    return std::unexpected(installed.error());
  }
  report_updated(json, *path, *release);
  return 0;
}

}  // namespace

UpdateArgs UpdateArgs::read(const Matches& m) {
  return {.check = m.has("check"),
          .version = m.value("version"),
          .base = m.value("base").value_or(std::string(kReleaseBaseUrl)),
          .force = m.has("force")};
}

// --version here names a release, so the automatic version flag is off.
extern const CommandDef kUpdate{
    .path = {"update"},
    .summary = "Update kiv to the latest release",
    .args =
        {
            {.id = "check",
             .long_name = "check",
             .help = "Only say whether a newer release is out, change nothing"},
            {.id = "version",
             .long_name = "version",
             .value_name = "V",
             .help = "Install this release instead of the latest (also an older one)",
             .kind = ArgKind::kOption},
            {.id = "base",
             .long_name = "base",
             .value_name = "URL",
             .help = "Where releases are downloaded from",
             .kind = ArgKind::kOption,
             .default_value = kReleaseBaseUrl,
             .env = "KIV_DL"},
            {.id = "force",
             .long_name = "force",
             .help = "Reinstall even if this release is already installed"},
        },
    .version_flag = false,
    .run = self_update};

}  // namespace kiv::cli
