#pragma once
// The HTTP statuses and WebSocket close codes that the hub link reads or writes, each named once.

#include <cstdint>

namespace kiv::relay {

/// HTTP statuses: of the hub's answer to the handshake, and of the answers to relayed requests.
namespace http_status {
inline constexpr std::int32_t kBadRequest = 400;     // a relayed request that does not decode
inline constexpr std::int32_t kUnauthorized = 401;   // handshake: the hub refuses the node
inline constexpr std::int32_t kForbidden = 403;      // handshake: the hub refuses the node
inline constexpr std::int32_t kNotFound = 404;       // handshake: the hub refuses the node
inline constexpr std::int32_t kInternalError = 500;  // the handler failed or gave no status
inline constexpr std::int32_t kUnavailable = 503;    // too many relayed requests in flight
}  // namespace http_status

/// WebSocket close codes, in a Close frame or in the hub's "close" frame.
namespace close_code {
inline constexpr std::uint16_t kNormal = 1000;
inline constexpr std::uint16_t kUnsupportedData = 1003;
inline constexpr std::uint16_t kInvalidPayload = 1007;
/// Stands for a Close that carries no code; never sent.
inline constexpr std::uint16_t kNoStatus = 1005;
/// Another connection of this node replaced this one.
inline constexpr std::uint16_t kServiceRestart = 1012;
inline constexpr std::uint16_t kTryAgainLater = 1013;
/// The first code for libraries and frameworks, and the last one for applications.
inline constexpr std::uint16_t kFirstRegistered = 3000;
inline constexpr std::uint16_t kLastPrivate = 4999;
/// The hub revoked this node: it must be paired again.
inline constexpr std::uint16_t kRevoked = 4403;
/// The hub lost this node's heartbeat.
inline constexpr std::uint16_t kHeartbeatLost = 4408;
}  // namespace close_code

}  // namespace kiv::relay
