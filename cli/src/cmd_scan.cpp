// Maps a repository: languages, directories, files and lines.
#include "cli/src/cmd_scan.hpp"

#include <exception>
#include <filesystem>
#include <future>
#include <system_error>

#include <fmt/core.h>

#include "base/src/utf8.hpp"
#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/scan_view.hpp"
#include "cli/src/spinner.hpp"
#include "scan/src/directory_table.hpp"
#include "scan/src/scan_tree.hpp"

namespace kiv::cli {

/// The scan on a thread of its own while this one waits; a scan that throws becomes the
/// error text.
static std::expected<scan::ScanReport, std::string> run_scan_job(const std::string& root,
                                                                 bool hidden) {
  // get() rethrows any exception thrown by scan_tree on the other thread. These handlers turn it
  // into error text, with a fixed text for non-standard exceptions.
  try {
    // root and hidden are captured by reference. get() blocks until the scan ends, so both outlive
    // the task.
    return std::async(std::launch::async, [&] { return scan::scan_tree(root, hidden); }).get();
  } catch (const std::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown failure"));
  }
}

static RunResult run_scan(const CommandDef&, const Cli& cli, CliContext& context) {
  const ScanArgs args = ScanArgs::read(cli.matches);
  std::error_code failed;
  // canonical resolves links and relative parts and fails for a path that does not exist. The
  // error names the path as given, not a resolved form.
  const std::filesystem::path canonical = std::filesystem::canonical(args.path, failed);
  if (failed) {
    return std::unexpected(CliError(ErrorCode::kInvalidArgument,
                                    fmt::format("no such path: {}", base::to_utf8_lossy(args.path)))
                               .with_hint("pass an existing directory: kiv scan ./my-repo"));
  }
  const std::string root = canonical.string();
  // If the directory check fails, it returns false, which is reported as not a directory.
  if (!std::filesystem::is_directory(canonical, failed)) {
    return std::unexpected(CliError(ErrorCode::kInvalidArgument,
                                    fmt::format("not a directory: {}", base::to_utf8_lossy(root)))
                               .with_hint("pass the directory that holds the code"));
  }

  // The spinner may be absent, so it is tested before use. It is told whether output is JSON.
  auto spinner = start_spinner(context.output.json(), "scanning …");
  auto report = run_scan_job(root, args.hidden);
  // The spinner is cleared before any error or report is printed, so neither mixes with its line.
  if (spinner) spinner->clear();
  if (!report)
    return std::unexpected(
        CliError(ErrorCode::kInternal, fmt::format("scan task failed: {}", report.error())));

  // depth sets how many directory levels the table breaks down; the default is 2.
  const scan::DirectoryTable table = scan::directory_table(report->files, args.depth);
  const ScanView view{
      .root = base::to_utf8_lossy(root), .report = *report, .table = table, .top = args.top};
  if (context.output.json()) {
    print_json(scan_document(view));
  } else {
    print_scan(context.output, view);
  }
  return 0;
}

ScanArgs ScanArgs::read(const Matches& m) {
  // A missing path falls back to ".", as the argument's default also does. depth and top take the
  // parser's defaults of 2 and 15.
  return {.path = m.value("path").value_or("."),
          .depth = m.number("depth"),
          .top = m.number("top"),
          .hidden = m.has("hidden")};
}

extern const CommandDef kScan{
    .path = {"scan"},
    .summary = "A repository as a map: languages, directories, files and lines",
    .aliases = {"map"},
    .args =
        {
            {.id = "path",
             .value_name = "PATH",
             .help = "Directory to scan",
             .kind = ArgKind::kPositional,
             .type = ValueType::kPath,
             .default_value = "."},
            {.id = "depth",
             .long_name = "depth",
             .value_name = "DEPTH",
             .help = "How many directory levels the directory table breaks down",
             .kind = ArgKind::kOption,
             .type = ValueType::kUnsigned,
             .default_value = "2"},
            {.id = "top",
             .long_name = "top",
             .value_name = "TOP",
             .help = "How many directories to show",
             .kind = ArgKind::kOption,
             .type = ValueType::kUnsigned,
             .default_value = "15"},
            {.id = "hidden", .long_name = "hidden", .help = "Include hidden files and directories"},
        },
    .run = run_scan};

}  // namespace kiv::cli
