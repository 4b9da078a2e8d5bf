/*
 * Encodes and decodes the one-line JSON frames exchanged with the daemon, and reads and writes
 * them on a stream. encode_into writes the JSON into a buffer, checks the size, then adds the line
 * feed, and encode wraps it with a fresh buffer. read_frame takes one line from a BufferedReader
 * and decodes it through decode_as, which sends each frame type to its public decoder. Encoding
 * and decoding report FrameError; the stream paths turn those into IoError kInvalidData, so a
 * frame that cannot be encoded never reaches `write`.
 */
#include "ipc/src/frames.hpp"

#include "fmt/format.h"
#include "proto/src/json_form.hpp"

namespace kiv::ipc {

namespace {

template <class F>
std::expected<void, FrameError> encode_into(const F& frame, std::string& out) {
  if (auto json = proto::write_json(frame, out); !json) {
    return std::unexpected(FrameError::not_proto_json(json.error().text()));
  }
  // The test is >= because the line feed is still to come: JSON of exactly 1048576 bytes would
  // make a 1048577-byte frame, which is the size reported, and the buffer is emptied.
  if (out.size() >= kFrameLimit) {
    const std::size_t size = out.size() + 1;
    out.clear();
    return std::unexpected(FrameError::too_large(size));
  }
  out.push_back('\n');
  return {};
}

template <class F>
std::expected<std::string, FrameError> encode(const F& frame) {
  std::string out;
  out.reserve(128);
  if (auto encoded = encode_into(frame, out); !encoded) return std::unexpected(encoded.error());
  return out;
}

bool is_trailing_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

template <class F>
std::expected<F, FrameError> decode(std::string_view line) {
  // Checked before trimming, so a line of up to kFrameLimit bytes passes with its line feed
  // included, and a longer one is refused with its own length.
  if (line.size() > kFrameLimit) return std::unexpected(FrameError::too_large(line.size()));
  while (!line.empty() && is_trailing_space(line.back())) line.remove_suffix(1);
  auto frame = proto::read_json<F>(line);
  if (!frame) return std::unexpected(FrameError::not_proto_json(frame.error().text()));
  return std::move(*frame);
}

template <class F>
std::expected<F, FrameError> decode_as(std::string_view line);
template <>
std::expected<proto::ClientFrame, FrameError> decode_as(std::string_view line) {
  return decode_client_frame(line);
}
template <>
std::expected<proto::DaemonFrame, FrameError> decode_as(std::string_view line) {
  return decode_daemon_frame(line);
}

std::expected<void, IoError> write_encoded(const WriteAll& write,
                                           std::expected<std::string, FrameError> encoded) {
  if (!encoded) return std::unexpected(IoError::invalid_data(encoded.error().text()));
  return write(*encoded);
}

}  // namespace

std::string FrameError::text() const {
  if (kind == Kind::kTooLarge) {
    return fmt::format("frame of {} bytes is over the {} byte limit", size, kFrameLimit);
  }
  return "frame is not proto JSON: " + message;
}

std::expected<std::string, FrameError> encode_client_frame(const proto::ClientFrame& frame) {
  return encode(frame);
}

std::expected<std::string, FrameError> encode_daemon_frame(const proto::DaemonFrame& frame) {
  return encode(frame);
}

std::expected<void, FrameError> encode_daemon_frame(const proto::DaemonFrame& frame,
                                                    std::string& out) {
  return encode_into(frame, out);
}

std::expected<proto::ClientFrame, FrameError> decode_client_frame(std::string_view line) {
  return decode<proto::ClientFrame>(line);
}

std::expected<proto::DaemonFrame, FrameError> decode_daemon_frame(std::string_view line) {
  return decode<proto::DaemonFrame>(line);
}

template <class F>
std::expected<std::optional<F>, IoError> read_frame(BufferedReader& reader) {
  std::string line;
  // The bound is one past the limit: a valid frame, line feed included, ends within kFrameLimit
  // bytes, so a line that has no line feed and is longer than the limit is known to be too long
  // rather than cut short.
  auto got = reader.read_line(line, kFrameLimit + 1);
  if (!got) return std::unexpected(got.error());
  // No bytes at all means the stream ended cleanly between frames.
  if (*got == 0) return std::optional<F>();
  // The line is not empty here. Without a final line feed it either hit the bound or the stream
  // ended inside the frame.
  if (line.back() != '\n') {
    if (line.size() > kFrameLimit) {
      return std::unexpected(
          IoError::invalid_data(fmt::format("frame over {} bytes", kFrameLimit)));
    }
    return std::unexpected(IoError::invalid_data("stream ended inside a frame"));
  }
  auto frame = decode_as<F>(line);
  if (!frame) return std::unexpected(IoError::invalid_data(frame.error().text()));
  return std::optional<F>(std::move(*frame));
}

template std::expected<std::optional<proto::ClientFrame>, IoError> read_frame(BufferedReader&);
template std::expected<std::optional<proto::DaemonFrame>, IoError> read_frame(BufferedReader&);

std::expected<void, IoError> write_frame(const WriteAll& write, const proto::ClientFrame& frame) {
  return write_encoded(write, encode_client_frame(frame));
}

std::expected<void, IoError> write_frame(const WriteAll& write, const proto::DaemonFrame& frame) {
  return write_encoded(write, encode_daemon_frame(frame));
}

}  // namespace kiv::ipc
