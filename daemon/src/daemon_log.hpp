#pragma once
// The background daemon's log file, logs/daemon.log, kept bounded: past its cap the file
// becomes daemon.log.1 (one older file is kept) and a fresh daemon.log takes its place.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kiv::daemon {

/// The cap of daemon.log: KIV_DAEMON_LOG_CAP when it holds a number of bytes above 0 (tests
/// lower it), else 16 MiB.
std::uint64_t daemon_log_cap();

/// The daemon's log file while its standard output and error go to it. Every log line passes
/// through `write`; once the file passes its cap it is moved to "{path}.1" (an older one there
/// goes) and standard error (and standard output, when it went to the same file) is pointed
/// at a fresh file, which begins with a
/// "log_rotated" line and this run's start-up lines again: those stay in the file that
/// `daemon start` points to, however long the daemon runs. Start-up lines do not count
/// against the cap, so the file holds at most cap + 64 KiB + one line.
class DaemonLog {
 public:
  /// The log of a daemon whose standard error is the file at `path`, moved on at once when it
  /// is past `cap` already (the lines of earlier runs go to "{path}.1"). None when standard
  /// error is anything else (a terminal, a pipe, another file): that is not ours to move.
  /// Call it only once this daemon holds its home, so that a second daemon that is about
  /// to be refused never moves the first one's log.
  static std::shared_ptr<DaemonLog> take_over(std::string path, std::uint64_t cap);

  DaemonLog(const DaemonLog&) = delete;
  DaemonLog& operator=(const DaemonLog&) = delete;

  /// Writes one whole line (with its line feed) to standard error, then moves the file on
  /// when it has passed its cap. A move that fails leaves the file as it is until another
  /// cap's worth of lines has been written.
  void write(std::string_view line);

  /// The start-up is over: later lines are not repeated at the head of a fresh file.
  void end_start_up();

 private:
  DaemonLog(std::string path, std::uint64_t cap, std::uint64_t size, bool with_stdout);
  /// Moves the file to "{path}.1" and starts a fresh one with the head; mu_ is held.
  void rotate_locked();

  const std::string path_;
  const std::uint64_t cap_;
  const bool with_stdout_;  // standard output went to the file too, and moves with it
  std::mutex mu_;
  std::uint64_t size_ = 0;       // bytes in the current file, as far as we wrote them
  std::uint64_t head_size_ = 0;  // of those, the head a rotation wrote
  std::string start_up_lines_;   // this run's lines until end_start_up (at most 64 KiB)
  bool starting_ = true;
};

}  // namespace kiv::daemon
