/*
 * Writes the daemon's log lines through standard error, which `take_over` only accepts when it
 * already points at the log file, and counts the bytes to know when to rotate. Rotation renames
 * the file to "<path>.1", opens a fresh file and points standard error (and standard output, when
 * it shares the file) at it. It then writes a head line followed by the start-up lines kept so
 * far, so each fresh file repeats how the daemon started. One mutex guards all state, and
 * `rotate_locked` expects it held.
 */
#include "daemon/src/daemon_log.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "daemon/src/log_line.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/env.hpp"
#include "platform/src/files.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::daemon {

namespace {

// 16 << 20 is 16 MiB, 16777216 bytes.
constexpr std::uint64_t kDefaultCap = std::uint64_t{16} << 20;
/// Start-up writes a handful of lines; this bounds what a fresh file repeats of them.
constexpr std::size_t kStartUpKeep = 64 * 1024;

}  // namespace

std::uint64_t daemon_log_cap() {
  if (auto text = platform::get_env_nonempty("KIV_DAEMON_LOG_CAP")) {
    std::uint64_t cap = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, cap);
    // Only a whole decimal number above zero counts: "12k" leaves `ptr` short of `end`, and "0"
    // fails `cap > 0`, so both give the default.
    if (ec == std::errc{} && ptr == end && cap > 0) return cap;
  }
  return kDefaultCap;
}

DaemonLog::DaemonLog(std::string path, std::uint64_t cap, std::uint64_t size, bool with_stdout)
    : path_(std::move(path)), cap_(cap), with_stdout_(with_stdout), size_(size) {}

std::shared_ptr<DaemonLog> DaemonLog::take_over(std::string path, std::uint64_t cap) {
  if (!platform::stream_is_file(platform::StdStream::kErr, path)) return nullptr;
  std::error_code error;
  // A size that cannot be read counts as 0.
  const std::uint64_t size = std::filesystem::file_size(platform::path_from_utf8(path), error);
  const bool with_stdout = platform::stream_is_file(platform::StdStream::kOut, path);
  std::shared_ptr<DaemonLog> log(
      new DaemonLog(std::move(path), cap, error ? 0 : size, with_stdout));
  // A file already at the cap is rotated before the first write.
  if (log->size_ >= cap) {
    std::lock_guard lock(log->mu_);
    log->rotate_locked();
  }
  return log;
}

void DaemonLog::write(std::string_view line) {
  std::lock_guard lock(mu_);
  (void)platform::write_all(platform::StdStream::kErr, line);  // a lost line costs nothing else
  size_ += line.size();
  // A line that would pass the bound is not kept, though a shorter later line may still fit.
  if (starting_ && start_up_lines_.size() + line.size() <= kStartUpKeep) start_up_lines_ += line;
  // This counts only bytes written since the last head. With a cap of 1000 and a 200-byte head,
  // the next rotation comes when `size_` reaches 1200.
  if (size_ - head_size_ >= cap_) rotate_locked();
}

void DaemonLog::end_start_up() {
  std::lock_guard lock(mu_);
  starting_ = false;
}

void DaemonLog::rotate_locked() {
  const std::string previous = path_ + ".1";
  auto moved = [&]() -> std::expected<void, platform::OsError> {
    if (auto renamed = platform::rename_file(path_, previous); !renamed) return renamed;
    auto fresh = platform::open_append_private(path_);
    if (!fresh) return std::unexpected(fresh.error());
    if (with_stdout_) {
      if (auto redirected = platform::redirect_stream(platform::StdStream::kOut, *fresh);
          !redirected) {
        return redirected;
      }
    }
    return platform::redirect_stream(platform::StdStream::kErr, *fresh);
  }();
  std::string head;
  if (moved) {
    const auto repeated = std::ranges::count(start_up_lines_, '\n');
    head =
        log_line_text(platform::unix_time_ms(), "info",
                      {{"event", "log_rotated"}, {"previous", previous}, {"repeated", repeated}});
    head += start_up_lines_;
    // Reset before the head is added, so the new file's count starts with the head itself.
    size_ = 0;
  } else {
    head = log_line_text(platform::unix_time_ms(), "error",
                         {{"event", "log_rotate_failed"}, {"error", moved.error().text()}});
  }
  (void)platform::write_all(platform::StdStream::kErr, head);
  size_ += head.size();
  // A file that cannot move is tried again only after another cap's worth of lines.
  head_size_ = size_;
}

}  // namespace kiv::daemon
