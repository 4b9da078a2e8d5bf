#include "update/src/download.hpp"

#include <fmt/format.h>

#include <optional>

#include "base/src/ascii.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/new_file.hpp"
#include "platform/src/paths.hpp"
#include "update/src/native_executable.hpp"
#include "update/src/sha256.hpp"

namespace kiv::update {

namespace {

std::string reinstall_hint(const HelpLinks& links) {
  return fmt::format("reinstall kiv into a directory you own: curl -fsSL {} | sh",
                     links.install_script);
}

/// The bytes written to the temporary file, read back through its open handle.
class WrittenBytes : public FileBytes {
 public:
  WrittenBytes(const platform::NewFile& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::optional<std::string> read(std::uint64_t offset, std::size_t length) const override {
    if (!lies_inside(offset, length, size_)) return std::nullopt;
    auto bytes = file_.read_at(offset, length);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  }

 private:
  const platform::NewFile& file_;
  std::uint64_t size_;
};

/// Writes the body into the temporary file as it arrives, hashing and counting it. The file is
/// created when the answer's head has come, so that a refused request leaves nothing behind.
class FileSink : public http::BodySink {
 public:
  FileSink(std::string path, std::string directory, const HelpLinks& links,
           DownloadProgress* progress)
      : path_(std::move(path)),
        directory_(std::move(directory)),
        links_(links),
        progress_(progress) {}

  /// Removes the file unless it was handed over.
  ~FileSink() {
    if (file_ && !kept_) {
      (void)file_->close();
      (void)platform::remove_file(path_);
    }
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool on_head(const http::Head& head) override {
    if (progress_ && head.content_length) progress_->set_total(*head.content_length);
    auto made = platform::NewFile::create(path_);
    if (!made) {
      error_ = base::Error{
          made.error().is(platform::OsErrorKind::kDenied) ? base::ErrorCode::kPermissionDenied
                                                          : base::ErrorCode::kInternal,
          fmt::format("cannot write next to kiv in {}: {}", directory_, made.error().reason()),
          reinstall_hint(links_)};
      return false;
    }
    file_.emplace(std::move(*made));
    return true;
  }

  bool on_data(std::string_view piece) override {
    digest_.update(piece);
    if (auto written = file_->write(piece); !written) {
      error_ = base::Error{base::ErrorCode::kInternal, written.error().reason(), std::nullopt};
      return false;
    }
    total_ += piece.size();
    if (progress_) progress_->set_position(total_);
    return true;
  }

  /// Flushes the file to the device; gives the digest text. The file stays open for
  /// is_program().
  std::expected<std::string, base::Error> finish() {
    if (!file_) {  // the client hands over every head before it succeeds
      return std::unexpected(base::Error{base::ErrorCode::kInternal,
                                         "the download ended before it began", std::nullopt});
    }
    if (auto synced = file_->sync(); !synced) {
      return std::unexpected(
          base::Error{base::ErrorCode::kInternal, synced.error().reason(), std::nullopt});
    }
    return digest_.finish_hex();
  }

  /// Whether what was written is a whole program of this platform.
  bool is_program() const { return is_native_executable(WrittenBytes(*file_, total_)); }

  /// Closes the file and leaves it for the caller.
  std::expected<void, base::Error> close_and_keep() {
    if (auto closed = file_->close(); !closed) {
      return std::unexpected(
          base::Error{base::ErrorCode::kInternal, closed.error().reason(), std::nullopt});
    }
    kept_ = true;
    return {};
  }

  bool file_created() const { return file_.has_value(); }
  const std::optional<base::Error>& error() const { return error_; }
  std::uint64_t total() const { return total_; }

 private:
  std::string path_;
  std::string directory_;
  const HelpLinks& links_;
  DownloadProgress* progress_;
  std::optional<platform::NewFile> file_;
  bool kept_ = false;
  Sha256 digest_;
  std::uint64_t total_ = 0;
  std::optional<base::Error> error_;
};

}  // namespace

std::string temporary_name(std::int64_t pid) { return fmt::format(".kiv-update-{}.tmp", pid); }

std::string temporary_path(const std::string& directory) {
  return platform::join_path(directory, temporary_name(platform::current_pid()));
}

std::expected<std::string, base::Error> download_release(const ReleaseSite& site,
                                                         const Asset& asset,
                                                         const std::string& directory,
                                                         DownloadProgress* progress) {
  const std::string report_hint = "report it at " + site.links.source;
  if (asset.size && *asset.size > kMaxBuildSize) {
    return std::unexpected(base::Error{
        base::ErrorCode::kDataLoss,
        fmt::format("the release says its build is {} bytes, more than the {} a build may have",
                    *asset.size, kMaxBuildSize),
        "nothing was replaced; " + report_hint});
  }
  http::Policy policy = site.policy;
  policy.body_cap = asset.size ? *asset.size + 1 : kMaxBuildSize;

  const std::string path = temporary_path(directory);
  FileSink sink(path, directory, site.links, progress);
  auto answer = http::Client(policy).stream({.url = asset.url}, sink);
  if (!answer) {
    const http::Failure& failure = answer.error();
    if (sink.error()) return std::unexpected(*sink.error());
    if (failure.kind == http::FailureKind::kTooLarge ||
        (sink.file_created() && failure.kind == http::FailureKind::kCannotReach)) {
      return std::unexpected(
          base::Error{base::ErrorCode::kUnavailable,
                      fmt::format("download of {} broke: {}", failure.url, failure.detail),
                      "check the network and run kiv update again"});
    }
    return std::unexpected(map_update_http_error(failure, site.links));
  }
  auto digest = sink.finish();
  if (!digest) return std::unexpected(digest.error());

  // The length first: a short download should say so, not just that its digest differs.
  if (asset.size && sink.total() != *asset.size) {
    return std::unexpected(base::Error{
        base::ErrorCode::kDataLoss,
        fmt::format("the download is {} bytes, the release says {}", sink.total(), *asset.size),
        "run kiv update again; if it repeats, report it at " + site.links.source});
  }
  if (!base::equals_ignoring_ascii_case(*digest, asset.sha256)) {
    return std::unexpected(
        base::Error{base::ErrorCode::kDataLoss,
                    fmt::format("checksum mismatch: expected {}, got {}", asset.sha256, *digest),
                    "nothing was replaced; run kiv update again, if it repeats report it at " +
                        site.links.source});
  }
  // A file cut short whose digest the release still vouches for must not replace a program
  // that runs: the header alone, or half the build, is no program.
  if (!sink.is_program()) {
    return std::unexpected(base::Error{
        base::ErrorCode::kDataLoss,
        fmt::format("the download from {} is not a program for {}", answer->url, site.target),
        "nothing was replaced; " + report_hint});
  }
  if (auto kept = sink.close_and_keep(); !kept) return std::unexpected(kept.error());
  return path;
}

base::Error replace_failed_error(const platform::OsError& error, const HelpLinks& links) {
  return {
      base::ErrorCode::kInternal,
      fmt::format("could not replace the kiv binary: {}", error.reason()),
      fmt::format(
          "close other kiv processes and run kiv update again, or reinstall: curl -fsSL {} | sh",
          links.install_script)};
}

}  // namespace kiv::update
