#include "pty/src/system_console.hpp"

#include <mutex>
#include <shared_mutex>

#include "platform/src/pty.hpp"
#include "platform/src/spawn.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::pty {

namespace {

/// The started program's handle, shared by the console (to end its session) and the program
/// object (to wait for and kill it). Its lock is only ever taken last.
struct ChildSlot {
  ChildSlot(platform::Child started, platform::Wakeup cut_short_flag)
      : child(std::move(started)), cut_short(std::move(cut_short_flag)) {}

  /// Shared by the calls that only look at the handle or signal the program (a wait blocks
  /// holding it); taken alone by those that reap.
  std::shared_mutex mu;
  platform::Child child;
  /// Raised by kill_and_reap, so that a blocked wait lets go of the lock.
  platform::Wakeup cut_short;
};

/// A program started on a pseudo terminal.
class SystemProgram final : public ConsoleProgram {
 public:
  explicit SystemProgram(std::shared_ptr<ChildSlot> slot) : slot_(std::move(slot)) {}

  std::expected<void, platform::OsError> wait_for_end() override {
    std::shared_lock lock(slot_->mu);
    auto ready = slot_->child.wait_event(&slot_->cut_short, std::nullopt);
    if (!ready) return std::unexpected(ready.error());
    return {};
  }

  std::expected<std::optional<platform::ExitStatus>, platform::OsError> try_wait() override {
    std::unique_lock lock(slot_->mu);
    return slot_->child.try_wait();
  }

  std::expected<void, platform::OsError> kill() override {
    std::shared_lock lock(slot_->mu);
    // A program that has ended and been reaped needs no kill; its group id may be reused.
    if (slot_->child.reaped()) return {};
    return slot_->child.kill();
  }

  void kill_and_reap() override {
    slot_->cut_short.signal();
    std::unique_lock lock(slot_->mu);
    slot_->child.kill_and_reap();
  }

  std::optional<platform::ProcessId> pid() const override {
    std::shared_lock lock(slot_->mu);
    return slot_->child.pid();
  }

 private:
  std::shared_ptr<ChildSlot> slot_;
};

/// A pseudo terminal's master side with the program started on it.
class SystemConsole final : public Console {
 public:
  explicit SystemConsole(std::unique_ptr<platform::Pty> pty) : pty_(std::move(pty)) {}

  std::expected<std::unique_ptr<ConsoleProgram>, platform::OsError> start(
      const ConsoleCommand& command) override {
    auto cut_short = platform::Wakeup::create();
    if (!cut_short) return std::unexpected(cut_short.error());
    std::vector<platform::EnvVar> env;
    env.reserve(command.env.size());
    for (const auto& [name, value] : command.env) env.push_back({name, value});
    auto child = pty_->start(command.argv, command.cwd, env);
    if (!child) return std::unexpected(child.error());
    auto slot = std::make_shared<ChildSlot>(std::move(*child), std::move(*cut_short));
    {
      std::lock_guard lock(slot_mu_);
      slot_ = slot;
    }
    return std::make_unique<SystemProgram>(std::move(slot));
  }

  std::expected<std::size_t, platform::OsError> read(std::span<char> into) override {
    return pty_->read(into);
  }

  std::expected<void, platform::OsError> write_all(std::string_view bytes) override {
    return pty_->write_all(bytes);
  }

  std::expected<void, platform::OsError> resize(std::uint16_t cols, std::uint16_t rows) override {
    return pty_->resize({.cols = cols, .rows = rows});
  }

  void end_session() override {
    pty_->end_io();
    std::shared_ptr<ChildSlot> slot;
    {
      std::lock_guard lock(slot_mu_);
      slot = slot_;
    }
    if (!slot) return;
    std::shared_lock lock(slot->mu);
    // A reaped child's group id may belong to someone else by now.
    if (!slot->child.reaped()) (void)slot->child.end_session();
  }

 private:
  std::unique_ptr<platform::Pty> pty_;
  std::mutex slot_mu_;
  std::shared_ptr<ChildSlot> slot_;  // the started program's; null before the start
};

/// Opens pseudo terminals.
class SystemConsoleBackend final : public ConsoleBackend {
 public:
  std::expected<std::shared_ptr<Console>, platform::OsError> open(std::uint16_t cols,
                                                                  std::uint16_t rows) override {
    auto pty = platform::Pty::open({.cols = cols, .rows = rows});
    if (!pty) return std::unexpected(pty.error());
    return std::make_shared<SystemConsole>(std::move(*pty));
  }
};

}  // namespace

std::shared_ptr<ConsoleBackend> system_console_backend() {
  return std::make_shared<SystemConsoleBackend>();
}

}  // namespace kiv::pty
