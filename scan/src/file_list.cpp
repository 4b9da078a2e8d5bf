#include "scan/src/file_list.hpp"

#include <algorithm>
#include <future>
#include <string_view>
#include <utility>

#include "base/src/utf8.hpp"
#include "base/src/white_space.hpp"
#include "platform/src/capture.hpp"
#include "scan/src/skip.hpp"

namespace kiv::scan {

namespace {

/// git reads these from the environment before anything else; left set, they would make it
/// answer for another repository than the scanned one.
const std::vector<std::string> kGitRedirects = {"GIT_DIR", "GIT_WORK_TREE"};

/// `git -C <dir> <args...>` with the repository's file-system monitor turned off, since a
/// configured monitor is a command that the repository's own config names.
std::optional<std::string> run_git(const std::string& git, const std::string& dir,
                                   std::vector<std::string> args) {
  std::vector<std::string> argv{git, "-c", "core.fsmonitor=false", "-C", dir};
  std::ranges::move(args, std::back_inserter(argv));
  auto run = platform::run_captured(argv, {.unset_env = kGitRedirects});
  if (!run || run->status.code != 0 || run->status.killed_by_signal()) return std::nullopt;
  return std::move(run->output);
}

void sort_unique(std::vector<std::string>& paths) {
  std::ranges::sort(paths);
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

std::optional<std::string> git_top_level(const std::string& git, const std::string& dir) {
  auto output = run_git(git, dir, {"rev-parse", "--show-toplevel"});
  if (!output || !base::is_valid_utf8(*output)) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(*output);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::vector<std::string>> git_files(const std::string& git, const std::string& dir) {
  auto output = run_git(git, dir, {"ls-files", "--cached", "--others", "--exclude-standard", "-z"});
  if (!output) return std::nullopt;
  std::vector<std::string> paths;
  std::string_view rest(*output);
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    const std::string_view piece = rest.substr(0, nul);
    // git names a directory it does not enter (a nested repository) with a final "/": like a
    // submodule, it holds no file of this work tree.
    if (!piece.empty() && !piece.ends_with('/')) paths.emplace_back(piece);
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  sort_unique(paths);
  return paths;
}

FileList walk_files(const platform::DirTree& tree, bool hidden) {
  FileList list;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    auto listing = tree.list(dir);
    if (!listing) {
      ++list.unreadable;
      continue;
    }
    list.unreadable += listing->unreadable;
    for (platform::DirEntry& entry : listing->entries) {
      if (is_skip_name(entry.name)) continue;
      if (!hidden && entry.name.starts_with('.')) continue;
      if (entry.kind == platform::EntryKind::kLink) continue;
      std::string path = dir.empty() ? std::move(entry.name) : dir + "/" + entry.name;
      if (entry.kind == platform::EntryKind::kDirectory) {
        pending.push_back(std::move(path));
      } else {
        list.paths.push_back(std::move(path));
      }
    }
  }
  std::ranges::sort(list.paths);
  return list;
}

FileList list_files(const platform::DirTree& tree, bool hidden,
                    const std::optional<std::string>& git) {
  std::optional<std::string> top_level;
  if (git) {
    // Both questions are read-only, so the listing starts at once and is used only when the
    // top level says this is a work tree: one start-up of git less to wait for.
    auto listing = std::async(std::launch::async, [&] { return git_files(*git, tree.root()); });
    top_level = git_top_level(*git, tree.root());
    auto paths = listing.get();
    if (top_level && paths) {
      std::erase_if(*paths, [&](const std::string& path) { return is_skipped_path(path, hidden); });
      return FileList{
          .paths = std::move(*paths), .top_level = std::move(top_level), .from_git = true};
    }
  }
  FileList walked = walk_files(tree, hidden);
  walked.top_level = std::move(top_level);
  return walked;
}

}  // namespace kiv::scan
