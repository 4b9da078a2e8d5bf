#include "pty/src/system_console.hpp"

#include <mutex>
#include <optional>

#include "platform/src/pty.hpp"
#include "platform/src/signal_names.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::pty {

namespace {

constexpr std::string_view kReaped = "the program has already been reaped";

/// The started program's handle, shared by the console (to hang it up) and the program
/// object (to wait for and kill it). Its lock is only ever taken last.
struct ChildSlot {
  std::mutex mu;
  std::optional<platform::Child> child;
};

/// A program started on a pseudo terminal.
class SystemProgram final : public ConsoleProgram {
 public:
  explicit SystemProgram(std::shared_ptr<ChildSlot> slot) : slot_(std::move(slot)) {}

  std::expected<std::optional<ProgramExit>, std::string> try_wait() override {
    std::lock_guard lock(slot_->mu);
    if (!slot_->child) return std::unexpected(std::string(kReaped));
    auto status = slot_->child->try_wait();
    if (!status) return std::unexpected(status.error().text());
    if (!*status) return std::nullopt;
    if ((*status)->signal) {
      return ProgramExit{.code = 0,
                         .signal_description = platform::signal_description(*(*status)->signal)};
    }
    return ProgramExit{.code = static_cast<std::uint32_t>((*status)->code),
                       .signal_description = std::nullopt};
  }

  std::expected<void, std::string> kill() override {
    std::lock_guard lock(slot_->mu);
    if (!slot_->child) return std::unexpected(std::string(kReaped));
    // A program that has ended and been reaped needs no kill; its group id may be reused.
    if (slot_->child->reaped()) return {};
    auto killed = slot_->child->kill();
    if (!killed) return std::unexpected(killed.error().text());
    return {};
  }

  void kill_and_reap() override {
    std::lock_guard lock(slot_->mu);
    // Discarding the handle kills the process group and reaps the child.
    slot_->child.reset();
  }

  std::optional<platform::ProcessId> pid() const override {
    std::lock_guard lock(slot_->mu);
    if (!slot_->child) return std::nullopt;
    return slot_->child->pid();
  }

 private:
  std::shared_ptr<ChildSlot> slot_;
};

/// A pseudo terminal's master side with the program started on it.
class SystemConsole final : public Console {
 public:
  explicit SystemConsole(std::unique_ptr<platform::Pty> pty) : pty_(std::move(pty)) {}

  std::expected<std::unique_ptr<ConsoleProgram>, std::string> start(
      const ConsoleCommand& command) override {
    std::vector<platform::EnvVar> env;
    env.reserve(command.env.size());
    for (const auto& [name, value] : command.env) env.push_back({name, value});
    auto child = pty_->start(command.argv, command.cwd, env);
    if (!child) return std::unexpected(child.error().reason());
    std::lock_guard lock(slot_->mu);
    slot_->child.emplace(std::move(*child));
    return std::make_unique<SystemProgram>(slot_);
  }

  std::expected<std::size_t, std::string> read(std::span<char> into) override {
    auto n = pty_->read(into);
    if (!n) return std::unexpected(n.error().text());
    return *n;
  }

  std::expected<void, std::string> write_all(std::string_view bytes) override {
    auto written = pty_->write_all(bytes);
    if (!written) return std::unexpected(written.error().text());
    return {};
  }

  std::expected<void, std::string> resize(std::uint16_t cols, std::uint16_t rows) override {
    auto resized = pty_->resize({.cols = cols, .rows = rows});
    if (!resized) return std::unexpected(resized.error().text());
    return {};
  }

  void end_session() override {
    pty_->end_io();
    std::lock_guard lock(slot_->mu);
    // A reaped child's group id may belong to someone else by now.
    if (slot_->child && !slot_->child->reaped()) (void)slot_->child->end_session();
  }

 private:
  std::unique_ptr<platform::Pty> pty_;
  std::shared_ptr<ChildSlot> slot_ = std::make_shared<ChildSlot>();
};

/// Opens pseudo terminals.
class SystemConsoleBackend final : public ConsoleBackend {
 public:
  std::expected<std::shared_ptr<Console>, std::string> open(std::uint16_t cols,
                                                            std::uint16_t rows) override {
    auto pty = platform::Pty::open({.cols = cols, .rows = rows});
    if (!pty) return std::unexpected(pty.error().text());
    return std::make_shared<SystemConsole>(std::move(*pty));
  }
};

}  // namespace

std::shared_ptr<ConsoleBackend> system_console_backend() {
  return std::make_shared<SystemConsoleBackend>();
}

}  // namespace kiv::pty
