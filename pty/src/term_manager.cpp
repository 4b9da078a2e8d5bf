/*
 * Keeps the host's terminals in a map by id under terms_mu_ and drives each terminal's life.
 * create_term checks the request, holds a place, opens a console, starts the program and then
 * starts the reader, writer and waiter threads, which all share the Terminal. Attach and detach
 * add and remove Subscriber entries under the terminal's inner lock and wake attachments through
 * attachments_cv. Input goes through a queue whose pending-byte count the writer thread lowers.
 * kill_term ends the program, removes the entry, closes input and console and ends every
 * subscriber stream; the waiter publishes the exit when a program ends by itself.
 */
#include "pty/src/term_manager.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/src/ids.hpp"
#include "base/src/task_set.hpp"
#include "base/src/utf8.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/named_thread.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/pty.hpp"
#include "platform/src/random.hpp"
#include "pty/src/launch.hpp"
#include "pty/src/system_console.hpp"
#include "pty/src/term_threads.hpp"

namespace kiv::pty {

namespace {

// A failed filesystem check counts as not a directory, because the error code is dropped.
bool is_directory(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(platform::path_from_utf8(path), ignored);
}

}  // namespace

// Uniqueness against live terminals is checked by draw_free_id, not here.
std::string new_term_id() { return "t_" + base::random_id(8, platform::fill_random); }

bool wait_term_exit(Terminal& terminal, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // waiter_done is set by run_term_waiter as its last step, after it has published the exit,
  // closed input and released the console. A timeout gives false and changes nothing.
  return terminal.waiter_done.wait_until([](bool done) { return done; }, {}, deadline).has_value();
}

TermManager::TermManager(TermConfig config)
    : TermManager(std::move(config), system_console_backend()) {}

TermManager::TermManager(TermConfig config, std::shared_ptr<ConsoleBackend> backend,
                         std::function<std::string()> draw_id)
    : config_(std::move(config)), backend_(std::move(backend)), draw_id_(std::move(draw_id)) {}

std::expected<proto::TermInfo, PtyError> TermManager::create_term(TermSpec spec) {
  // The cheap checks (spec, cwd, listing size) come before the place is held, so a refusal costs
  // no place, console or process.
  if (auto refused = check_term_spec(spec)) return std::unexpected(std::move(*refused));

  std::vector<std::string> argv = term_argv(spec.argv, config_.shell, platform::default_shell());
  std::string cwd = spec.cwd.value_or(config_.default_cwd);
  if (!is_directory(cwd))
    return std::unexpected(PtyError::start(fmt::format("cwd {} is not a directory", cwd)));
  // A zero in either dimension gives 80x24. The terminal stores the size asked for, while the
  // console gets it clamped.
  proto::TermSize size = term_size(spec.cols, spec.rows);
  std::string title = term_title(spec.title, argv.front());
  // This lossy UTF-8 form is both what the listing limit is measured on and what the terminal
  // stores, so the check matches the listing.
  const std::string listed_cwd = base::to_utf8_lossy(cwd);
  if (std::size_t bytes = listed_info_bytes(title, argv, listed_cwd);
      bytes > config_.limits.max_info_bytes) {
    // Every terminal's share of a listing is bounded, so that the list of all of them
    // always fits in one answer.
    return std::unexpected(PtyError::start(
        fmt::format("its title, argv and cwd would take {} bytes in a terminal listing, over "
                    "the limit of {}",
                    bytes, config_.limits.max_info_bytes)));
  }
  // Creations still in flight (creating_) count alongside terms_, so concurrent creates cannot
  // together pass max_terms. For example, with 127 terminals held and one create pending, a second
  // create is refused.
  if (!reserve_place()) {
    return std::unexpected(PtyError::limit(
        fmt::format("the daemon holds {} terminals, its limit: kill one you no longer need first",
                    config_.limits.max_terms)));
  }
  // From here every return gives the place back, until taken_locked hands it to the map entry.
  PlaceHold place(*this);
  std::string id = draw_free_id();

  platform::PtySize console_size = platform::clamp_pty_size(size.cols, size.rows);
  auto console = backend_->open(console_size.cols, console_size.rows);
  if (!console) return std::unexpected(PtyError::other("openpty: " + console.error().text()));

  auto program = (*console)->start(
      ConsoleCommand{.argv = argv, .cwd = cwd, .env = term_environment(id, spec.env)});
  // The console's session is ended so that a program that never started leaves no open console
  // behind.
  if (!program) {
    (*console)->end_session();
    return std::unexpected(PtyError::start(argv.front() + ": " + program.error().reason()));
  }

  auto terminal = std::make_shared<Terminal>(config_.buffer_limit);
  terminal->id = id;
  terminal->title = std::move(title);
  terminal->argv = std::move(argv);
  terminal->cwd = listed_cwd;
  // A program with no known pid is listed as 0, while note_program gets the optional as it is.
  terminal->pid = (*program)->pid().value_or(0);
  if (config_.note_program) config_.note_program(id, (*program)->pid());
  terminal->created_at = platform::unix_time_ms();
  terminal->lag_room = config_.limits.lag_room;
  terminal->client_memory = config_.client_memory;
  terminal->inner.cols = size.cols;
  terminal->inner.rows = size.rows;
  // The sender stays with the terminal for write_term_input, and the receiver goes to the writer
  // thread.
  auto [input_tx, input_rx] = base::make_queue<std::string>(0);
  terminal->input = std::move(input_tx);
  terminal->master = *console;
  terminal->child = std::move(*program);
  {
    // The entry is inserted and the place converted under one lock, so terms_ plus creating_ never
    // dips between the two steps.
    std::lock_guard lock(terms_mu_);
    terms_.emplace(id, terminal);
    place.taken_locked();
  }

  // Each thread holds its own shared_ptr to the terminal and the console, so both stay alive while
  // it runs, even after the entry leaves the map.
  auto reader = platform::start_named_thread("pty-read-" + id,
                                             [terminal, console = *console, log = config_.log] {
                                               run_term_reader(terminal, console, log);
                                             });
  auto writer = platform::start_named_thread(
      "pty-write-" + id,
      [terminal, console = *console, log = config_.log,
       rx = std::make_shared<decltype(input_rx)>(std::move(input_rx))]() mutable {
        run_term_writer(terminal, std::move(console), std::move(*rx), log);
      });
  auto waiter = platform::start_named_thread(
      "pty-wait-" + id, [terminal, log = config_.log] { run_term_waiter(terminal, log); });
  // If any thread failed to start, the program is killed and reaped, and the entry is removed and
  // reported gone. Input and console are then released so any thread already running can end.
  for (const auto* started : {&reader, &writer, &waiter}) {
    if (started->has_value()) continue;
    {
      std::lock_guard lock(terminal->child_mu);
      terminal->child->kill_and_reap();
    }
    remove_term_entry(id);
    if (config_.note_program) config_.note_program(id, std::nullopt);
    terminal->close_input();
    terminal->release_master();
    return std::unexpected(PtyError::other("threads: " + started->error()));
  }
  return snapshot_term(*terminal);
}

std::expected<std::shared_ptr<Terminal>, PtyError> TermManager::find_term(
    std::string_view id) const {
  std::lock_guard lock(terms_mu_);
  auto found = terms_.find(id);
  if (found == terms_.end()) return std::unexpected(PtyError::not_found(std::string(id)));
  return found->second;
}

std::expected<void, PtyError> TermManager::resize_term(std::string_view id, std::uint32_t cols,
                                                       std::uint32_t rows) {
  auto terminal = find_term(id);
  if (!terminal) return std::unexpected(terminal.error());
  proto::TermSize size = term_size(cols, rows);
  {
    // The console is resized first, and the stored size changes only if that succeeds. Once the
    // console has been released (master empty), only the stored size changes.
    std::lock_guard lock((*terminal)->master_mu);
    if (auto& master = (*terminal)->master) {
      platform::PtySize clamped = platform::clamp_pty_size(size.cols, size.rows);
      if (auto resized = master->resize(clamped.cols, clamped.rows); !resized) {
        return std::unexpected(
            PtyError::other(fmt::format("resize {}: {}", id, resized.error().text())));
      }
    }
  }
  std::lock_guard lock((*terminal)->inner_mu);
  (*terminal)->inner.cols = size.cols;
  (*terminal)->inner.rows = size.rows;
  return {};
}

std::expected<TermAttachment, PtyError> TermManager::attach_term(
    std::string_view id, std::uint64_t from, std::optional<proto::TermSize> size) {
  auto found = find_term(id);
  if (!found) return std::unexpected(found.error());
  Terminal& terminal = **found;
  if (size) {
    // Resizing before subscribing lets the snapshot in the answer carry the new size.
    if (auto resized = resize_term(id, size->cols, size->rows); !resized) {
      return std::unexpected(resized.error());
    }
  }
  // One counter serves every terminal, so subscriber ids are unique across the host.
  std::uint64_t subscriber_id = next_subscriber_id_.fetch_add(1);

  TermAttachment attachment;
  attachment.subscriber_id = subscriber_id;
  std::shared_ptr<Subscriber> subscriber;
  {
    std::lock_guard lock(terminal.inner_mu);
    // kill_term sets removed under this same lock, so an attach racing a kill either subscribes
    // before the streams are ended or is refused.
    if (terminal.inner.removed) return std::unexpected(PtyError::not_found(std::string(id)));
    Subscription subscription = subscribe_locked(terminal, subscriber_id, from);
    subscriber = std::move(subscription.subscriber);
    attachment.replay_from = subscription.replay_from;
    attachment.lost = subscription.lost;
    attachment.info = snapshot_term_locked(terminal);
  }
  // Made outside the lock: a receiver takes the lock when it goes.
  attachment.events = EventReceiver(std::move(*found), std::move(subscriber));
  return attachment;
}

std::expected<void, PtyError> TermManager::detach_term(std::string_view id,
                                                       std::uint64_t subscriber_id) {
  auto terminal = find_term(id);
  if (!terminal) return std::unexpected(terminal.error());
  {
    std::lock_guard lock((*terminal)->inner_mu);
    TerminalInner& inner = (*terminal)->inner;
    // The subscriber's stream ends at the current total. The notify wakes its receiver to drain up
    // to there and stop.
    remove_subscriber(inner.subscribers, subscriber_id, inner.total);
  }
  (*terminal)->attachments_cv.notify_all();
  return {};
}

std::expected<void, PtyError> TermManager::write_term_input(std::string_view id,
                                                            std::string bytes) {
  auto terminal = find_term(id);
  if (!terminal) return std::unexpected(terminal.error());
  // The limit check and the count change happen under input_mu, so two writers cannot both pass
  // the limit. For example, with a limit of 1,048,576 and 1,048,000 pending, 1,000 more bytes is
  // refused because 1,049,000 is over the limit.
  std::lock_guard lock((*terminal)->input_mu);
  auto& input = (*terminal)->input;
  if (!input) return std::unexpected(PtyError::other(fmt::format("terminal {} has exited", id)));
  auto& pending = *(*terminal)->pending_input;
  const std::uint64_t waiting = pending.load();
  const std::uint64_t limit = config_.limits.pending_input_bytes;
  if (waiting + bytes.size() > limit) {
    return std::unexpected(PtyError::limit(fmt::format(
        "terminal {} has {} bytes of input its program has not read yet; {} more would pass "
        "the limit of {}",
        id, waiting, bytes.size(), limit)));
  }
  const std::uint64_t size = bytes.size();
  // The count is raised before sending so the writer thread, which subtracts after writing, never
  // sees these bytes uncounted. It is undone if the send fails.
  pending += size;
  if (input.try_send(std::move(bytes)) != base::TrySendResult::kSent) {
    pending -= size;
    return std::unexpected(PtyError::other(fmt::format("terminal {} input is closed", id)));
  }
  return {};
}

std::expected<proto::TermInfo, PtyError> TermManager::kill_term(std::string_view id, bool force) {
  auto found = find_term(id);
  if (!found) return std::unexpected(found.error());
  Terminal& terminal = **found;
  // A gentle kill first releases the console (the hang-up) and waits kill_grace for the waiter. If
  // the program still runs, or force was given, it kills hard and waits hard_kill_wait, only
  // logging when that also fails.
  if (!term_has_exited(terminal)) {
    if (!force) {
      terminal.release_master();
      wait_term_exit(terminal, config_.kill_grace);
    }
    if (!term_has_exited(terminal)) {
      {
        std::lock_guard lock(terminal.child_mu);
        if (auto killed = terminal.child->kill(); !killed) {
          config_.log("error",
                      {{"event", "kill_failed"}, {"term", id}, {"error", killed.error().text()}});
        }
      }
      if (!wait_term_exit(terminal, config_.hard_kill_wait)) {
        config_.log("error", {{"event", "running_after_kill"}, {"term", id}});
      }
    }
  }

  // From here the terminal leaves the host whether or not its program was seen to end.
  remove_term_entry(terminal.id);
  if (config_.note_program) config_.note_program(terminal.id, std::nullopt);
  terminal.close_input();
  terminal.release_master();
  proto::TermInfo last;
  {
    std::lock_guard lock(terminal.inner_mu);
    TerminalInner& inner = terminal.inner;
    inner.removed = true;
    // No exit goes to subscribers here: their streams end at the current total, and removed turns
    // away later attaches.
    end_subscribers(inner.subscribers, inner.total, std::nullopt);
    last = snapshot_term_locked(terminal);
  }
  terminal.attachments_cv.notify_all();
  return last;
}

std::size_t TermManager::close_all_terms() {
  std::vector<std::shared_ptr<Terminal>> all;
  {
    std::lock_guard lock(terms_mu_);
    for (const auto& [id, terminal] : terms_) all.push_back(terminal);
  }
  // Running terminals are counted before any kill starts.
  auto running = static_cast<std::size_t>(
      std::ranges::count_if(all, [](const auto& t) { return !term_has_exited(*t); }));
  base::TaskSet kills;
  // Each kill runs on its own task so the grace periods overlap. Closing then takes about one
  // kill's wait rather than the sum of all of them.
  for (const auto& terminal : all) {
    auto kill = [this, id = terminal->id] { (void)kill_term(id, /*force=*/false); };
    try {
      kills.spawn([kill](std::stop_token) { kill(); });
    } catch (const std::system_error&) {
      kill();  // no thread to spare: this one is slower, but still closed
    }
  }
  // Kills that ran inline have already finished, and this waits for the spawned ones.
  kills.join_all();
  return running;
}

std::vector<proto::TermInfo> TermManager::list_terms() const {
  std::vector<std::shared_ptr<Terminal>> all;
  {
    std::lock_guard lock(terms_mu_);
    for (const auto& [id, terminal] : terms_) all.push_back(terminal);
  }
  std::vector<proto::TermInfo> infos;
  infos.reserve(all.size());
  // Snapshots are taken after the map lock is released.
  for (const auto& terminal : all) infos.push_back(snapshot_term(*terminal));
  std::ranges::sort(infos, [](const proto::TermInfo& a, const proto::TermInfo& b) {
    return std::tie(a.created_at, a.id) < std::tie(b.created_at, b.id);
  });
  return infos;
}

bool TermManager::reserve_place() {
  std::lock_guard lock(terms_mu_);
  // With the default max_terms of 128, a host holding 120 terminals with 8 creations in flight
  // refuses the next create.
  if (terms_.size() + creating_ >= config_.limits.max_terms) return false;
  ++creating_;
  return true;
}

void TermManager::release_place() {
  std::lock_guard lock(terms_mu_);
  --creating_;
}

std::string TermManager::draw_free_id() const {
  for (;;) {
    // draw_id_ runs without the lock, which is taken only to test each drawn id.
    std::string id = draw_id_();
    std::lock_guard lock(terms_mu_);
    if (!terms_.contains(id)) return id;
  }
}

// Returns the removed terminal, or null when no entry had the id.
std::shared_ptr<Terminal> TermManager::remove_term_entry(const std::string& id) {
  std::lock_guard lock(terms_mu_);
  auto found = terms_.find(id);
  if (found == terms_.end()) return nullptr;
  auto removed = std::move(found->second);
  terms_.erase(found);
  return removed;
}

}  // namespace kiv::pty
