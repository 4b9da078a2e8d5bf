#pragma once
// TermManager: the terminal host. Opens terminals on pseudo consoles and keeps them, with
// their output, across the clients that attach to and leave them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/src/queue.hpp"
#include "proto/src/messages.hpp"
#include "pty/src/event_receiver.hpp"
#include "pty/src/pseudo_console.hpp"
#include "pty/src/pty_error.hpp"
#include "pty/src/term_config.hpp"
#include "pty/src/term_events.hpp"
#include "pty/src/terminal.hpp"

namespace kiv::pty {

/// The answer of an attach: the terminal as it was, where the replay starts, how much of
/// what was asked for is gone, and the stream of events (replay, live output, exit).
struct TermAttachment {
  proto::TermInfo info;
  std::uint64_t replay_from = 0;
  std::uint64_t lost = 0;
  EventReceiver events;
  std::uint64_t subscriber_id = 0;  // for detach_term
};

/// A fresh terminal id: "t_" and 8 characters of the id alphabet.
std::string new_term_id();

/// Waits until `terminal` has exited and its waiter has let go of the input and the console,
/// at most `timeout`; true when it has.
bool wait_term_exit(Terminal& terminal, std::chrono::milliseconds timeout);

/// The terminal host: the daemon builds one and is its only caller. All operations are safe
/// to call from any thread; `kill_term` and `close_all_terms` block for up to the kill grace
/// plus the hard-kill wait.
class TermManager {
 public:
  /// A host on the system's pseudo consoles.
  explicit TermManager(TermConfig config);
  /// A host on `backend`, drawing ids from `draw_id`.
  TermManager(TermConfig config, std::shared_ptr<ConsoleBackend> backend,
              std::function<std::string()> draw_id = new_term_id);
  TermManager(const TermManager&) = delete;
  TermManager& operator=(const TermManager&) = delete;

  const TermConfig& config() const { return config_; }

  /// Opens a console, starts the program on it and starts the terminal's three threads.
  /// Refused while the host holds its most terminals, and for a terminal whose info would
  /// take more than its share of a listing.
  std::expected<proto::TermInfo, PtyError> create_term(TermSpec spec);
  std::expected<std::shared_ptr<Terminal>, PtyError> find_term(std::string_view id) const;
  /// Resizes the console (clamped to 65,535) and stores the size asked for.
  std::expected<void, PtyError> resize_term(std::string_view id, std::uint32_t cols,
                                            std::uint32_t rows);

  /// Subscribes to a terminal's output from stream offset `from`, resizing it first when a
  /// size is given. The attachment reads the terminal's buffer at its own offset: it keeps up
  /// while it stays within the buffer's reach, and its stream ends once the buffer has let go
  /// of output it had not taken.
  std::expected<TermAttachment, PtyError> attach_term(std::string_view id, std::uint64_t from,
                                                      std::optional<proto::TermSize> size);
  /// Ends the attachment `subscriber_id`; an id not subscribed changes nothing.
  std::expected<void, PtyError> detach_term(std::string_view id, std::uint64_t subscriber_id);

  /// Queues `bytes` for the terminal's input without waiting; refused while the program has
  /// not read so much earlier input that these bytes would pass the pending-input limit.
  std::expected<void, PtyError> write_term_input(std::string_view id, std::string bytes);
  /// Ends the program (hang-up, then after the grace a hard kill; `force` skips the hang-up)
  /// and removes the terminal. Blocks; returns the terminal's last snapshot.
  std::expected<proto::TermInfo, PtyError> kill_term(std::string_view id, bool force);
  /// Kills every terminal at once and waits for all; gives how many were still running.
  std::size_t close_all_terms();
  /// Every terminal, oldest first (equal times by id).
  std::vector<proto::TermInfo> list_terms() const;

 private:
  std::string draw_free_id() const;
  /// Holds a place for one terminal being created; false when the host is full.
  bool reserve_place();
  void release_place();
  /// A place from reserve_place, given back on every way out unless the terminal took it.
  class PlaceHold {
   public:
    explicit PlaceHold(TermManager& host) : host_(host) {}
    PlaceHold(const PlaceHold&) = delete;
    PlaceHold& operator=(const PlaceHold&) = delete;
    ~PlaceHold() {
      if (held_) host_.release_place();
    }
    /// The terminal is in the map now; the caller holds terms_mu_.
    void taken_locked() {
      --host_.creating_;
      held_ = false;
    }

   private:
    TermManager& host_;
    bool held_ = true;
  };
  std::shared_ptr<Terminal> remove_term_entry(const std::string& id);

  TermConfig config_;
  std::shared_ptr<ConsoleBackend> backend_;
  std::function<std::string()> draw_id_;
  mutable std::mutex terms_mu_;
  std::map<std::string, std::shared_ptr<Terminal>, std::less<>> terms_;
  std::size_t creating_ = 0;  // places held by creations not yet in terms_; guarded by terms_mu_
  std::atomic<std::uint64_t> next_subscriber_id_{1};
};

}  // namespace kiv::pty
