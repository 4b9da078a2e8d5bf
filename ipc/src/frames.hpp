#pragma once
// Frames on the daemon's stream: one compact JSON object and a line feed, at most 1 MiB.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/src/buffered_reader.hpp"
#include "ipc/src/io_error.hpp"
#include "proto/src/messages.hpp"

namespace kiv::ipc {

/// The largest frame, line feed included.
inline constexpr std::size_t kFrameLimit = 1048576;

/// Why a frame could not be encoded or decoded.
struct FrameError {
  enum class Kind { kTooLarge, kNotProtoJson };
  Kind kind;
  std::uint64_t size = 0;  // kTooLarge: the refused frame's byte count
  std::string message;     // kNotProtoJson: the JSON writer's or reader's message

  static FrameError too_large(std::uint64_t size) { return {Kind::kTooLarge, size, {}}; }
  static FrameError not_proto_json(std::string message) {
    return {Kind::kNotProtoJson, 0, std::move(message)};
  }
  /// "frame of {} bytes is over the {} byte limit" or "frame is not proto JSON: {}".
  std::string text() const;
  bool operator==(const FrameError&) const = default;
};

/// The whole frame (JSON text and line feed); never a partial one.
std::expected<std::string, FrameError> encode_client_frame(const proto::ClientFrame& frame);
std::expected<std::string, FrameError> encode_daemon_frame(const proto::DaemonFrame& frame);

/// The same frame written into `out`, replacing its content and keeping its room (a writer
/// that encodes every frame into one buffer allocates nothing once the buffer has grown).
/// On failure `out` is left empty.
std::expected<void, FrameError> encode_daemon_frame(const proto::DaemonFrame& frame,
                                                    std::string& out);

/// Decodes one line as the reader delivered it (line feed and trailing white space allowed).
std::expected<proto::ClientFrame, FrameError> decode_client_frame(std::string_view line);
std::expected<proto::DaemonFrame, FrameError> decode_daemon_frame(std::string_view line);

/// The next frame of type F (ClientFrame or DaemonFrame); nothing at an orderly end of the
/// stream, between frames. A line too long, cut short or not decodable is kInvalidData.
template <class F>
std::expected<std::optional<F>, IoError> read_frame(BufferedReader& reader);

/// Writes every byte it is given (and flushes), or fails.
using WriteAll = std::function<std::expected<void, IoError>(std::string_view)>;

/// Encodes the frame and writes it with one call of `write`; a frame that cannot be encoded
/// fails with kInvalidData and writes nothing.
std::expected<void, IoError> write_frame(const WriteAll& write, const proto::ClientFrame& frame);
std::expected<void, IoError> write_frame(const WriteAll& write, const proto::DaemonFrame& frame);

}  // namespace kiv::ipc
