#include "cli/src/term_attach.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/core.h>

#include "base/src/queue.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"
#include "cli/src/term_lookup.hpp"
#include "console/src/program_output.hpp"
#include "console/src/raw_console.hpp"
#include "platform/src/std_streams.hpp"
#include "platform/src/stdin_reader.hpp"

namespace kiv::cli {
namespace {

using platform::StdStream;

constexpr std::size_t kInputChunkSize = 4096;
constexpr std::size_t kInputQueueSize = 64;
constexpr auto kSizeCheckInterval = std::chrono::milliseconds(250);

/// The user left with Ctrl+], or standard input ended.
struct Detached {};
/// The terminal's program ended with `code`.
struct Exited {
  std::int32_t code = 0;
};
/// The daemon closed the stream without an exit.
struct StreamEnded {};
/// The daemon answered the attachment with an error.
struct StreamFailed {
  proto::WireError error;
};
/// Why an attachment ends.
using EndReason = std::variant<Detached, Exited, StreamEnded, StreamFailed>;

/// What the attach loop waits for: bytes typed, or a reason to stop.
using LoopEvent = std::variant<std::string, EndReason>;

/// Where the stream stands: the offset just past the last output written.
struct StreamPosition {
  std::uint64_t next_offset = 0;
  bool moved = false;  // output arrived since the stream was (re)opened
};

/// An attach stream the daemon has answered: its first frame, then the rest.
struct OpenStream {
  std::optional<proto::DaemonFrame> first;  // none when the connection ended before it
  base::Receiver<proto::DaemonFrame> frames;
};

/// What one frame of the attach stream asks of the pump.
struct FrameOutcome {
  std::optional<EndReason> end;  // the attachment is over
  bool dropped = false;  // ended without an exit: the terminal dropped a client that fell behind
};

// Shows a frame's output, or says how the stream ended.
FrameOutcome take_frame(const proto::DaemonFrame& frame, StreamPosition& position,
                        console::ProgramOutput& shown) {
  if (const auto* error = std::get_if<proto::WireError>(&frame.answer))
    return {StreamFailed{*error}};
  const auto* response = std::get_if<proto::TermAttachResponse>(&frame.answer);
  if (response == nullptr) return {};
  if (const auto* output = std::get_if<proto::TermOutput>(&response->event)) {
    shown.show(output->data, output->replay);
    position = {.next_offset = output->offset + output->data.size(), .moved = true};
    return {};
  }
  if (const auto* exit = std::get_if<proto::TermExit>(&response->event))
    return {Exited{exit->exit_code}};
  if (std::holds_alternative<std::monostate>(response->event) && frame.end)
    return {.dropped = true};
  return {};
}

// The keyboard side: what each read gives, as one chunk; the end of input counts as leaving.
void stdin_pump(std::stop_token stop, const platform::StdinReader& reader,
                base::Sender<LoopEvent> events) {
  std::stop_callback wake(stop, [&reader] { reader.stop(); });
  std::array<char, kInputChunkSize> buffer;
  for (;;) {
    auto n = reader.read(buffer);
    if (!n || *n == 0) break;
    if (!events.send(std::string(buffer.data(), *n), stop)) return;
  }
  events.send(EndReason{Detached{}}, stop);
}

/// The requests of one attachment. Keys and sizes go out without waiting for their answers:
/// waiting here while the stream's queue is full would hold the client's reader for ever.
class TermLink {
 public:
  TermLink(ipc::DaemonClient& client, std::string term_id, proto::TermSize size)
      : client_(client),
        session_id_(client.hello().session_id),
        term_id_(std::move(term_id)),
        size_sent_(size) {}

  /// Opens the stream and waits at most kCallLimit for its first frame. From then on it has
  /// no deadline: a quiet terminal may send nothing for hours.
  std::expected<OpenStream, CliError> attach(std::uint64_t from) {
    auto frames = client_.call_stream(proto::TermAttachRequest{
        .session_id = session_id_, .term_id = term_id_, .from_offset = from, .size = size_sent_});
    if (!frames) return std::unexpected(from_client_error(frames.error()));
    auto first = frames->recv_until(std::chrono::steady_clock::now() + kCallLimit);
    if (first) return OpenStream{std::move(*first), std::move(*frames)};
    if (first.error() == base::RecvError::kClosed)
      return OpenStream{std::nullopt, std::move(*frames)};
    client_.abandon();
    return std::unexpected(silent_daemon_error(client_.home(), kCallLimit));
  }

  /// Attaches again from `offset` without touching the size; none when the request fails.
  std::optional<base::Receiver<proto::DaemonFrame>> resume(std::uint64_t offset) {
    auto frames = client_.call_stream(proto::TermAttachRequest{
        .session_id = session_id_, .term_id = term_id_, .from_offset = offset});
    if (!frames) return std::nullopt;
    return std::move(*frames);
  }

  /// Sends the keys before Ctrl+]; true when the chunk held Ctrl+] (the bytes after it are
  /// dropped).
  bool forward_keys(std::string_view chunk) {
    const auto cut = chunk.find(kDetachKey);
    const std::string_view keys = chunk.substr(0, cut);
    if (!keys.empty()) {
      send(proto::TermInputRequest{
          .session_id = session_id_, .term_id = term_id_, .data = std::string(keys)});
    }
    return cut != std::string_view::npos;
  }

  /// Sends the console's size when it changed since the last one sent.
  void follow_console_size() {
    const proto::TermSize now = console_size();
    if (now == size_sent_) return;
    size_sent_ = now;
    send(proto::TermResizeRequest{.session_id = session_id_, .term_id = term_id_, .size = now});
  }

  /// Tells the daemon we left, and waits for its answer (errors mean it knows already).
  void detach() {
    (void)call_daemon(client_,
                      proto::TermDetachRequest{.session_id = session_id_, .term_id = term_id_});
  }

 private:
  void send(proto::Call request) {
    // A lost connection shows up as the end of the stream.
    (void)client_.send_call(std::move(request), ipc::ReplyRoute{ipc::ReplyRoute::Discard{}});
  }

  ipc::DaemonClient& client_;
  std::string session_id_;
  std::string term_id_;
  proto::TermSize size_sent_;
};

// The stream side: writes output as it arrives, then says how the stream ended. A terminal
// drops an attachment that falls behind a flood of output; the pump then attaches again from
// where it stopped (what has left the terminal's buffer meanwhile is skipped).
void output_pump(std::stop_token stop, TermLink& link, console::ProgramOutput& shown,
                 OpenStream stream, base::Sender<LoopEvent> events) {
  StreamPosition position;
  // The frame that opened the stream comes first.
  auto next_frame = [&]() -> std::expected<proto::DaemonFrame, base::RecvError> {
    if (!stream.first) return stream.frames.recv(stop);
    proto::DaemonFrame first = std::move(*stream.first);
    stream.first.reset();
    return first;
  };
  for (;;) {
    auto frame = next_frame();
    if (!frame) {
      if (frame.error() == base::RecvError::kClosed) events.send(EndReason{StreamEnded{}}, stop);
      return;
    }
    FrameOutcome outcome = take_frame(*frame, position, shown);
    if (outcome.dropped) {
      // Ended again with nothing new: the daemon means it.
      auto resumed = position.moved ? link.resume(position.next_offset) : std::nullopt;
      if (!resumed) {
        outcome.end = StreamEnded{};
      } else {
        stream.frames = std::move(*resumed);
        position.moved = false;
        shown.resumed();
      }
    }
    if (outcome.end) {
      events.send(EndReason{std::move(*outcome.end)}, stop);
      return;
    }
  }
}

// Waits for typed keys, the stream's end and the size ticks, until a reason to stop comes.
EndReason run_loop(TermLink& link, base::Receiver<LoopEvent>& events) {
  auto next_check = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() >= next_check) {
      link.follow_console_size();
      next_check = std::chrono::steady_clock::now() + kSizeCheckInterval;
    }
    auto event = events.recv_until(next_check);
    if (!event) {
      if (event.error() == base::RecvError::kTimeout) continue;
      return Detached{};  // both sides ended without a word; cannot happen, but never spin
    }
    if (auto* reason = std::get_if<EndReason>(&*event)) return std::move(*reason);
    if (link.forward_keys(std::get<std::string>(*event))) return Detached{};
  }
}

CliError stream_error(const proto::WireError& wire) {
  CliError error(ErrorCode::kInternal, wire.message);
  if (!wire.hint.empty()) error.hint = wire.hint;
  return error;
}

// The stream ended without an exit. The hint says what is true now: asked on a fresh
// connection, the daemon may still hold the terminal, have lost it, or be gone.
CliError stream_ended_error(const ipc::HomeDir& home, const std::string& term_id,
                            const std::string& shown_id) {
  CliError error(ErrorCode::kUnavailable, "the daemon ended the stream");
  auto client = connect_daemon_raw(home);
  if (!client) return std::move(error).with_hint("start it with `kiv daemon start`");
  auto terms = fetch_terminal_list(*client);
  const bool listed = terms && std::ranges::any_of(*terms, [&](const proto::TermInfo& term) {
                        return term.id == term_id;
                      });
  if (listed) {
    return std::move(error).with_hint(
        fmt::format("the terminal may still run: kiv term attach {}", shown_id));
  }
  return std::move(error).with_hint("it no longer holds the terminal: see kiv term list");
}

}  // namespace

proto::TermSize console_size() {
  auto size = platform::console_size(StdStream::kOut);
  if (!size) return {.cols = 80, .rows = 24};
  return {.cols = size->cols, .rows = size->rows};
}

RunResult attach_terminal(const CliContext& context, ipc::DaemonClient& client,
                          const proto::TermInfo& term, std::uint64_t from) {
  if (!platform::is_console(StdStream::kIn) || !platform::is_console(StdStream::kOut)) {
    return std::unexpected(
        CliError(ErrorCode::kFailedPrecondition, "attach needs an interactive terminal")
            .with_hint("use `kiv term list --json` from scripts"));
  }
  const std::string id = strip_controls(term.id);
  if (term.state == proto::TermState::kExited && from >= term.output_end) {
    return std::unexpected(
        CliError(ErrorCode::kFailedPrecondition, fmt::format("terminal {} has exited", id))
            .with_hint(fmt::format("see its last output: kiv term attach {} --from 0", id)));
  }
  TermLink link(client, term.id, console_size());
  auto stream = link.attach(from);
  if (!stream) return std::unexpected(stream.error());
  // Written as it is, dimmed even without colours: it belongs to the terminal's screen.
  (void)platform::write_all(
      StdStream::kOut, paint(kDimmed, fmt::format("attached to {} ({}), Ctrl+] leaves it running",
                                                  id, strip_controls(term.title))) +
                           "\n");

  auto keyboard = platform::StdinReader::create();
  if (!keyboard) return std::unexpected(CliError::from_io_error(keyboard.error()));
  auto raw = console::RawConsole::enable(console::RawConsole::Use::kScreen);
  if (!raw) {
    return std::unexpected(
        CliError(ErrorCode::kInternal,
                 fmt::format("cannot switch the terminal to raw mode: {}", raw.error().reason())));
  }

  console::ProgramOutput shown(*raw);
  auto [event_sender, events] = base::make_queue<LoopEvent>(kInputQueueSize);
  std::jthread output_thread;
  std::jthread input_thread;
  try {
    output_thread = std::jthread(output_pump, std::ref(link), std::ref(shown), std::move(*stream),
                                 event_sender);
    input_thread = std::jthread(stdin_pump, std::cref(*keyboard), event_sender);
  } catch (const std::system_error& error) {
    return std::unexpected(CliError(ErrorCode::kInternal,
                                    fmt::format("cannot start the attachment: {}", error.what())));
  }
  event_sender.reset();

  const EndReason reason = run_loop(link, events);
  if (const auto* failed = std::get_if<StreamFailed>(&reason)) {
    raw->restore();
    (void)platform::write_all(StdStream::kOut, "\n");  // not on the program's last line
    return std::unexpected(stream_error(failed->error));
  }
  // The stream's receiver goes first: the client's reader must never wait on a full queue
  // that nobody reads while we wait for the detach answer.
  output_thread = {};
  input_thread = {};
  link.detach();
  raw->restore();

  if (std::holds_alternative<Detached>(reason)) {
    (void)platform::write_all(StdStream::kOut, "\n");
    print_ok(context.output, fmt::format("left {} running", paint(kBold, id)));
    print_next(context.output, fmt::format("come back: kiv term attach {}", id));
    return 0;
  }
  if (const auto* exited = std::get_if<Exited>(&reason)) {
    (void)platform::write_all(StdStream::kOut, "\n");
    print_line(context.output, paint(kDimmed, fmt::format("{} exited with {}", id, exited->code)));
    return exited->code >= 0 && exited->code <= 255 ? exited->code : 1;
  }
  (void)platform::write_all(StdStream::kOut, "\n");
  return std::unexpected(stream_ended_error(context.home, term.id, id));
}

}  // namespace kiv::cli
