/*
 * Describes the relay's protocol messages and enumerations to proto/'s shared JSON writer and
 * reader. Each EnumInfo specialization lists an enumeration's names. Each MessageInfo gives a
 * message's package, name and fields, where every field pairs its snake_case proto name and its
 * lowerCamel JSON name with the member it maps to.
 */
#pragma once
// The descriptions of the kiv.protocol.v1 messages for the shared JSON writer and reader of
// proto/ (included only by relay/'s wire code).

#include <array>
#include <string_view>
#include <tuple>

#include "proto/src/enums.hpp"
#include "proto/src/schema.hpp"
#include "relay/src/messages.hpp"

namespace kiv::proto {

// The array size is written out in the type, so adding more names than the size fails to compile;
// every name carries this enumeration's NODE_STATUS_ prefix.
template <>
struct EnumInfo<relay::NodeStatus> {
  static constexpr std::array<std::string_view, 4> names = {
      "NODE_STATUS_UNSPECIFIED", "NODE_STATUS_PENDING", "NODE_STATUS_APPROVED",
      "NODE_STATUS_REVOKED"};
};

template <>
struct EnumInfo<relay::Taint> {
  static constexpr std::array<std::string_view, 3> names = {"TAINT_UNSPECIFIED", "TAINT_TRUSTED",
                                                            "TAINT_UNTRUSTED"};
};

template <>
struct EnumInfo<relay::PrincipalKind> {
  // There are nine names, and the count 9 is spelled in the type, so it must change whenever a
  // name is added.
  static constexpr std::array<std::string_view, 9> names = {
      "PRINCIPAL_KIND_UNSPECIFIED", "PRINCIPAL_KIND_HUMAN",
      "PRINCIPAL_KIND_DEVICE",      "PRINCIPAL_KIND_NODE",
      "PRINCIPAL_KIND_VYR",         "PRINCIPAL_KIND_PLUGIN",
      "PRINCIPAL_KIND_CONNECTOR",   "PRINCIPAL_KIND_EXTERNAL_AGENT",
      "PRINCIPAL_KIND_SERVICE"};
};

}  // namespace kiv::proto

namespace kiv::proto::schema {

// This is the package of every message described below; each MessageInfo refers to it rather than
// repeating the string.
inline constexpr std::string_view kRelayPackage = "kiv.protocol.v1";

template <>
struct MessageInfo<relay::Principal> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "Principal";
  // One-word fields keep the same spelling in both columns; on_behalf_of goes on the wire as
  // onBehalfOf.
  static constexpr auto fields = std::tuple{
      field("kind", "kind", &relay::Principal::kind), field("id", "id", &relay::Principal::id),
      field("account", "account", &relay::Principal::account),
      field("on_behalf_of", "onBehalfOf", &relay::Principal::on_behalf_of),
      field("delegation", "delegation", &relay::Principal::delegation)};
};

template <>
struct MessageInfo<relay::RelayHello> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayHello";
  static constexpr auto fields = std::tuple{
      field("os", "os", &relay::RelayHello::os), field("arch", "arch", &relay::RelayHello::arch),
      field("version", "version", &relay::RelayHello::version),
      field("name", "name", &relay::RelayHello::name),
      field("providers", "providers", &relay::RelayHello::providers)};
};

template <>
struct MessageInfo<relay::RelayPaired> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayPaired";
  // The JSON keys are hubId, nodeId and nodeToken, the spelling the dispatch tests send in paired
  // frames.
  static constexpr auto fields =
      std::tuple{field("hub_id", "hubId", &relay::RelayPaired::hub_id),
                 field("node_id", "nodeId", &relay::RelayPaired::node_id),
                 field("node_token", "nodeToken", &relay::RelayPaired::node_token),
                 field("status", "status", &relay::RelayPaired::status)};
};

template <>
struct MessageInfo<relay::RelayConnected> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayConnected";
  static constexpr auto fields =
      std::tuple{field("hub_id", "hubId", &relay::RelayConnected::hub_id),
                 field("node_id", "nodeId", &relay::RelayConnected::node_id),
                 field("status", "status", &relay::RelayConnected::status)};
};

template <>
struct MessageInfo<relay::RelayPing> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayPing";
  // every_ms goes on the wire as everyMs; the dispatch tests send it both as a string and as a
  // number.
  static constexpr auto fields =
      std::tuple{field("at", "at", &relay::RelayPing::at),
                 field("every_ms", "everyMs", &relay::RelayPing::every_ms)};
};

template <>
struct MessageInfo<relay::RelayPong> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayPong";
  static constexpr auto fields = std::tuple{field("at", "at", &relay::RelayPong::at)};
};

template <>
struct MessageInfo<relay::RelayRequest> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayRequest";
  // body is a bytes_field, unlike the string members beside it, and principal is the nested
  // Principal message described above.
  static constexpr auto fields =
      std::tuple{field("id", "id", &relay::RelayRequest::id),
                 field("method", "method", &relay::RelayRequest::method),
                 field("path", "path", &relay::RelayRequest::path),
                 field("headers", "headers", &relay::RelayRequest::headers),
                 bytes_field("body", "body", &relay::RelayRequest::body),
                 field("principal", "principal", &relay::RelayRequest::principal)};
};

template <>
struct MessageInfo<relay::RelayResponse> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayResponse";
  // The dispatch tests expect a 400 answer to encode as id and status alone, since empty headers
  // and body are left out.
  static constexpr auto fields =
      std::tuple{field("id", "id", &relay::RelayResponse::id),
                 field("status", "status", &relay::RelayResponse::status),
                 field("headers", "headers", &relay::RelayResponse::headers),
                 bytes_field("body", "body", &relay::RelayResponse::body)};
};

template <>
struct MessageInfo<relay::RelayClose> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayClose";
  // The dispatch tests send code both as a number and as a string such as "4408".
  static constexpr auto fields = std::tuple{field("code", "code", &relay::RelayClose::code),
                                            field("reason", "reason", &relay::RelayClose::reason)};
};

template <>
struct MessageInfo<relay::RelayEvent> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayEvent";
  // There are eleven fields: trace_id and content_type take lowerCamel JSON names, and payload,
  // like the request body, is a bytes_field.
  static constexpr auto fields =
      std::tuple{field("id", "id", &relay::RelayEvent::id),
                 field("type", "type", &relay::RelayEvent::type),
                 field("account", "account", &relay::RelayEvent::account),
                 field("principal", "principal", &relay::RelayEvent::principal),
                 field("trace_id", "traceId", &relay::RelayEvent::trace_id),
                 field("module", "module", &relay::RelayEvent::module),
                 field("taint", "taint", &relay::RelayEvent::taint),
                 field("hlc", "hlc", &relay::RelayEvent::hlc),
                 field("at", "at", &relay::RelayEvent::at),
                 bytes_field("payload", "payload", &relay::RelayEvent::payload),
                 field("content_type", "contentType", &relay::RelayEvent::content_type)};
};

template <>
struct MessageInfo<relay::RelayFrame> {
  static constexpr std::string_view package = kRelayPackage;
  static constexpr std::string_view name = "RelayFrame";
  // A frame holds one kind, named by a member key that is spelled the same in proto and JSON. The
  // dispatch tests expect a frame whose only key is none of these nine to do nothing.
  static constexpr auto fields =
      std::tuple{oneof("kind", &relay::RelayFrame::kind, MemberName{"hello", "hello"},
                       MemberName{"paired", "paired"}, MemberName{"connected", "connected"},
                       MemberName{"ping", "ping"}, MemberName{"pong", "pong"},
                       MemberName{"request", "request"}, MemberName{"response", "response"},
                       MemberName{"close", "close"}, MemberName{"event", "event"})};
};

}  // namespace kiv::proto::schema
