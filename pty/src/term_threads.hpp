#pragma once
// The bodies of a terminal's three threads: reader, writer and exit waiter.

#include <memory>
#include <string>

#include "base/src/queue.hpp"
#include "pty/src/pseudo_console.hpp"
#include "pty/src/term_config.hpp"
#include "pty/src/terminal.hpp"

namespace kiv::pty {

/// The size of one read from the console.
inline constexpr std::size_t kReadChunkBytes = 32'768;

/// Moves the console's output into the terminal's buffer and on to its subscribers until
/// the output ends, then sets `output_closed`.
void run_term_reader(std::shared_ptr<Terminal> terminal, std::shared_ptr<Console> console,
                     log::Log log);

/// Writes each queued byte string into the console until the queue ends or a write fails,
/// counting each one out of the terminal's pending input once it is written.
void run_term_writer(std::shared_ptr<Terminal> terminal, std::shared_ptr<Console> console,
                     base::Receiver<std::string> input, log::Log log);

/// Waits for the program to end, then publishes the exit to the subscribers, closes the
/// input, releases the console and sets `waiter_done`.
void run_term_waiter(std::shared_ptr<Terminal> terminal, log::Log log);

// A fault (an exception) in any of the three ends that terminal alone: it is logged
// ("terminal_failed") and the program is killed, so that its exit is published as any other.

}  // namespace kiv::pty
