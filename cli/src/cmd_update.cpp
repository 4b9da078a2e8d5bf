// Updates kiv to the latest (or a chosen) release.
#include "cli/src/cmd_update.hpp"

#include <fmt/format.h>

#include <variant>

#include "base/src/version.hpp"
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
#include "update/src/self_update.hpp"
#include "update/src/version.hpp"

namespace kiv::cli {

namespace {

/// The spinner while the release is looked up, and the bar while its build downloads; both
/// stay off in JSON mode and when stderr is no console.
class UpdateConsole final : public update::UpdateDisplay {
 public:
  // Only the JSON choice is kept from the Output, not the Output itself.
  explicit UpdateConsole(const Output& out) : json_(out.json()) {}

  // The spinner is kept in spinner_ until lookup_ended clears it; a second lookup_started replaces
  // the first.
  void lookup_started() override { spinner_ = start_spinner(json_, "looking for a release"); }
  void lookup_ended() override {
    // The null check lets lookup_ended run when the spinner is empty, for example when it comes
    // without a lookup_started.
    if (spinner_) spinner_->clear();
  }
  // The returned pointer is owned by bar_; it stays valid until another download_started replaces
  // the bar or this console is destroyed, and it is null whenever the bar is.
  update::DownloadProgress* download_started(std::optional<std::uint64_t> size) override {
    bar_ = download_progress_bar(json_, size);
    return bar_.get();
  }
  void download_ended() override {
    // finish is called only on an existing bar, so a download without a bar ends quietly.
    if (bar_) bar_->finish();
  }

 private:
  bool json_;
  // The console owns the spinner and the bar; the update code gets at most a raw pointer to the
  // bar, never ownership.
  std::unique_ptr<console::Spinner> spinner_;
  std::unique_ptr<DownloadProgressBar> bar_;
};

/// Prints how the update ended: the JSON document, or the lines of plain mode.
void report(const Output& out, const update::UpdateOutcome& outcome) {
  // The running version is read once and used by every branch below.
  const std::string_view running = base::program_version();
  // Each branch prints a JSON document and returns, or prints its plain lines; all JSON forms
  // carry the running version and the target.
  if (std::holds_alternative<update::AlreadyInstalled>(outcome)) {
    if (out.json()) {
      print_json({{"current", running}, {"target", kReleaseTarget}, {"updated", false}});
      return;
    }
    // The already-installed case tells the user how to reinstall anyway.
    print_ok(out, fmt::format("kiv {} is already installed (again: --force)", running));
  } else if (const auto* checked = std::get_if<update::Checked>(&outcome)) {
    if (out.json()) {
      print_json({{"current", running},
                  {"latest", checked->release.version},
                  {"target", kReleaseTarget},
                  {"updateAvailable", checked->newer}});
      return;
    }
    if (checked->newer) {
      // The release version comes from the server and is stripped; the running version is built
      // into the program and printed as is.
      print_next(out, fmt::format("kiv {} is out (this is {}): kiv update",
                                  paint(kBold, strip_controls(checked->release.version)), running));
    } else {
      print_ok(out, fmt::format("kiv {} is the latest", running));
    }
  } else if (const auto* current = std::get_if<update::UpToDate>(&outcome)) {
    if (out.json()) {
      print_json({{"current", running},
                  {"latest", current->release.version},
                  {"target", kReleaseTarget},
                  {"updated", false}});
      return;
    }
    // With `same` false, the plain output adds a dimmed line naming the base and the release found
    // there.
    print_ok(out, fmt::format("kiv {} is the latest", running));
    if (!current->same) {
      print_line(out, paint(kDimmed, fmt::format("the newest release at {} is {}",
                                                 strip_controls(current->base),
                                                 strip_controls(current->release.version))));
    }
  } else if (const auto* updated = std::get_if<update::Updated>(&outcome)) {
    if (out.json()) {
      // For an update the JSON calls the running version "previous" and adds the path written.
      print_json({{"path", updated->path},
                  {"previous", running},
                  {"target", kReleaseTarget},
                  {"updated", true},
                  {"version", updated->release.version}});
      return;
    }
    // The new version goes through update::strip_v and then strip_controls before it is shown.
    print_ok(out,
             fmt::format("kiv {} → {}", running,
                         paint(kBold, strip_controls(update::strip_v(updated->release.version)))));
    // A daemon already running keeps its old binary, so the next step names the restart.
    print_next(out,
               "a running daemon keeps the old version until: kiv daemon stop && kiv daemon start");
  }
}

// Turns the parsed arguments into one UpdateRequest, runs update_program with an UpdateConsole as
// its display, and prints the outcome; an update error is passed back to the caller.
RunResult self_update(const CommandDef&, const Cli& cli, CliContext& context) {
  UpdateArgs args = UpdateArgs::read(cli.matches);
  // base and version are moved out of args, which is not read again. The running version and the
  // build target go along with the request.
  const update::UpdateRequest request{.base = std::move(args.base),
                                      .version = std::move(args.version),
                                      .check = args.check,
                                      .force = args.force,
                                      .running_version = std::string(base::program_version()),
                                      .target = std::string(kReleaseTarget),
                                      .links = {.releases_page = std::string(kReleasesPageUrl),
                                                .source = std::string(kSourceUrl),
                                                .install_script = std::string(kInstallScriptUrl)}};
  // The console has to outlive update_program, because the pointer returned by download_started
  // points into it.
  UpdateConsole console(context.output);
  auto outcome = update::update_program(request, console);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  report(context.output, *outcome);
  return 0;
}

}  // namespace

// A missing base falls back to kReleaseBaseUrl here as well, so `base` is never left empty just
// because neither --base nor KIV_DL was given.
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
