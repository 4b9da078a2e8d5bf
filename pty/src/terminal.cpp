#include "pty/src/terminal.hpp"

namespace kiv::pty {

TerminalInner::TerminalInner(std::uint64_t buffer_limit)
    : buffer(static_cast<std::size_t>(buffer_limit)) {}

proto::TermInfo snapshot_term(Terminal& terminal) {
  std::lock_guard lock(terminal.inner_mu);
  return snapshot_term_locked(terminal);
}

proto::TermInfo snapshot_term_locked(Terminal& terminal) {
  TerminalInner& inner = terminal.inner;
  prune_overrun_subscribers(inner.subscribers, inner.buffer_start(), inner.total);
  return proto::TermInfo{
      .id = terminal.id,
      .title = terminal.title,
      .argv = terminal.argv,
      .cwd = terminal.cwd,
      .size = proto::TermSize{.cols = inner.cols, .rows = inner.rows},
      .state = inner.exit ? proto::TermState::kExited : proto::TermState::kRunning,
      .exit_code = inner.exit ? inner.exit->exit_code : 0,
      .created_at = terminal.created_at,
      .last_output_at = inner.last_output_at,
      .attached = static_cast<std::uint32_t>(inner.subscribers.size()),
      .output_end = inner.total,
      .buffer_start = inner.buffer_start(),
      .pid = terminal.pid,
  };
}

void Terminal::release_master() {
  std::shared_ptr<Console> released;
  {
    std::lock_guard lock(master_mu);
    released = std::move(master);
    if (released) released->end_session();
  }
}

void Terminal::close_input() {
  std::lock_guard lock(input_mu);
  input.reset();
}

}  // namespace kiv::pty
