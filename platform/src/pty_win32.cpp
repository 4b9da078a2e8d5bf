#include "platform/src/pty.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/src/env_text.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/overlapped_win32.hpp"
#include "platform/src/pipe_win32.hpp"
#include "platform/src/spawn_win32.hpp"
#include "platform/src/wide_win32.hpp"

// A pseudo console reads its input from one pipe and writes its output to another. Our ends
// are overlapped named pipes (anonymous pipes cannot be waited on), so that end_io ends a read
// or write in flight at once.

namespace kiv::platform {

namespace {

OsError from_hresult(HRESULT result, const char* op) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) {
    return os_error_from_win32(HRESULT_CODE(result), op);
  }
  return os_error_from_win32(static_cast<DWORD>(result), op);
}

/// `size` as the console takes it: each side a signed 16-bit count.
COORD console_cells(PtySize size) {
  return COORD{static_cast<SHORT>(std::min<std::uint16_t>(size.cols, 0x7fff)),
               static_cast<SHORT>(std::min<std::uint16_t>(size.rows, 0x7fff))};
}

}  // namespace

/// The pseudo console, our ends of its two pipes and the flag that ends reads and writes.
struct Pty::Impl {
  HPCON console = nullptr;
  OsHandle output;  // we read what the console's programs write
  OsHandle input;   // we write what they read
  Wakeup io_ended;
  OverlappedIo reader;
  OverlappedIo writer;

  ~Impl() {
    // Before Windows 11 closing the console waits until its last output is read: with our
    // reading end closed first, that output has nowhere to wait.
    output.reset();
    if (console != nullptr) ::ClosePseudoConsole(console);
  }
};

std::string default_shell() { return get_env_utf8("COMSPEC").value_or("powershell.exe"); }

Pty::Pty(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pty::~Pty() = default;

std::expected<std::unique_ptr<Pty>, OsError> Pty::open(PtySize size) {
  auto output = overlapped_pipe(true);
  if (!output) return std::unexpected(output.error());
  auto input = overlapped_pipe(false);
  if (!input) return std::unexpected(input.error());
  auto io_ended = Wakeup::create();
  if (!io_ended) return std::unexpected(io_ended.error());
  auto reader = OverlappedIo::create();
  if (!reader) return std::unexpected(reader.error());
  auto writer = OverlappedIo::create();
  if (!writer) return std::unexpected(writer.error());
  HPCON console = nullptr;
  const COORD cells = console_cells(size);
  // The console keeps its own copies of its ends; ours of them close when this returns.
  const HRESULT created = ::CreatePseudoConsole(cells, handle_of(input->theirs),
                                                handle_of(output->theirs), 0, &console);
  if (FAILED(created)) return std::unexpected(from_hresult(created, "open a pseudo console"));
  auto impl = std::unique_ptr<Impl>(new Impl{.console = console,
                                             .output = std::move(output->ours),
                                             .input = std::move(input->ours),
                                             .io_ended = std::move(*io_ended),
                                             .reader = std::move(*reader),
                                             .writer = std::move(*writer)});
  return std::unique_ptr<Pty>(new Pty(std::move(impl)));
}

std::expected<Child, OsError> Pty::start(const std::vector<std::string>& argv,
                                         const std::string& cwd, const std::vector<EnvVar>& env) {
  SpawnOptions options;
  options.argv = argv;
  options.cwd = cwd;
  options.env = env;
  return launch(options, LaunchMode{.console = impl_->console, .foreground = false, .program = {}});
}

std::expected<std::size_t, OsError> Pty::read(std::span<char> into) {
  if (impl_->io_ended.is_signaled()) return 0;
  auto done = impl_->reader.read(handle_of(impl_->output), into, handle_of(impl_->io_ended));
  if (!done) return std::unexpected(done.error());
  return done->bytes;  // 0 when the console has closed or the I/O was ended
}

std::expected<void, OsError> Pty::write_all(std::string_view bytes) {
  return impl_->writer.write_all(handle_of(impl_->input), bytes, handle_of(impl_->io_ended));
}

std::expected<void, OsError> Pty::resize(PtySize size) {
  const COORD cells = console_cells(size);
  const HRESULT resized = ::ResizePseudoConsole(impl_->console, cells);
  if (FAILED(resized)) return std::unexpected(from_hresult(resized, "resize"));
  return {};
}

void Pty::end_io() { impl_->io_ended.signal(); }

}  // namespace kiv::platform
