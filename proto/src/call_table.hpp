#pragma once
// The calls of kiv.harness.v1, written once. The `call` and `answer` oneofs, their member names,
// the list of messages and the port each call needs are all expanded from this table, so a call
// added here reaches every one of them (and the daemon fails to compile until it handles it).
//
// KIV_HARNESS_CALLS(X, ...) expands X(member, json_name, Request, Response, port, ...) once per
// call, in the declaration order of both oneofs (a call's `call` member and `answer` member bear
// the same name); whatever follows X is passed on to it. `port` is the grant a session must hold
// to make the call: kSessionOnly when the session alone is enough.

#include <string_view>

namespace kiv::proto {

/// The port that supervise and shutdown need.
inline constexpr std::string_view kAdminPort = "daemon.admin@1";
/// The port that the terminal calls need.
inline constexpr std::string_view kTermControlPort = "term.control@1";
/// No port: the caller's session is all the call needs.
inline constexpr std::string_view kSessionOnly{};

}  // namespace kiv::proto

// clang-format off
#define KIV_HARNESS_CALLS(X, ...)                                                                                \
  X(hello,          "hello",         HelloRequest,         HelloResponse,         kSessionOnly,     __VA_ARGS__) \
  X(list_ports,     "listPorts",     ListPortsRequest,     ListPortsResponse,     kSessionOnly,     __VA_ARGS__) \
  X(supervise,      "supervise",     SuperviseRequest,     SuperviseResponse,     kAdminPort,       __VA_ARGS__) \
  X(request_effect, "requestEffect", RequestEffectRequest, RequestEffectResponse, kSessionOnly,     __VA_ARGS__) \
  X(daemon_status,  "daemonStatus",  DaemonStatusRequest,  DaemonStatusResponse,  kSessionOnly,     __VA_ARGS__) \
  X(list_processes, "listProcesses", ListProcessesRequest, ListProcessesResponse, kSessionOnly,     __VA_ARGS__) \
  X(shutdown,       "shutdown",      ShutdownRequest,      ShutdownResponse,      kAdminPort,       __VA_ARGS__) \
  X(term_create,    "termCreate",    TermCreateRequest,    TermCreateResponse,    kTermControlPort, __VA_ARGS__) \
  X(term_list,      "termList",      TermListRequest,      TermListResponse,      kTermControlPort, __VA_ARGS__) \
  X(term_attach,    "termAttach",    TermAttachRequest,    TermAttachResponse,    kTermControlPort, __VA_ARGS__) \
  X(term_detach,    "termDetach",    TermDetachRequest,    TermDetachResponse,    kTermControlPort, __VA_ARGS__) \
  X(term_input,     "termInput",     TermInputRequest,     TermInputResponse,     kTermControlPort, __VA_ARGS__) \
  X(term_resize,    "termResize",    TermResizeRequest,    TermResizeResponse,    kTermControlPort, __VA_ARGS__) \
  X(term_kill,      "termKill",      TermKillRequest,      TermKillResponse,      kTermControlPort, __VA_ARGS__)
// clang-format on
