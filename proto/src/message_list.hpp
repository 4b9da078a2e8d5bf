#pragma once
// The list of every kiv.harness.v1 message, for the explicit instantiations of the JSON form.
//
// KIV_PROTO_MESSAGES(X) expands X(M) once per message type.

#define KIV_PROTO_MESSAGES(X) \
  X(ClientFrame)              \
  X(DaemonFrame)              \
  X(WireError)                \
  X(PortGrant)                \
  X(ProcessLimits)            \
  X(ProcessSpec)              \
  X(ProcessStatus)            \
  X(RelayStatus)              \
  X(TermSize)                 \
  X(TermInfo)                 \
  X(TermAttached)             \
  X(TermOutput)               \
  X(TermExit)                 \
  X(HelloRequest)             \
  X(HelloResponse)            \
  X(ListPortsRequest)         \
  X(ListPortsResponse)        \
  X(SuperviseRequest)         \
  X(SuperviseResponse)        \
  X(RequestEffectRequest)     \
  X(RequestEffectResponse)    \
  X(DaemonStatusRequest)      \
  X(DaemonStatusResponse)     \
  X(ListProcessesRequest)     \
  X(ListProcessesResponse)    \
  X(ShutdownRequest)          \
  X(ShutdownResponse)         \
  X(TermCreateRequest)        \
  X(TermCreateResponse)       \
  X(TermListRequest)          \
  X(TermListResponse)         \
  X(TermAttachRequest)        \
  X(TermAttachResponse)       \
  X(TermDetachRequest)        \
  X(TermDetachResponse)       \
  X(TermInputRequest)         \
  X(TermInputResponse)        \
  X(TermResizeRequest)        \
  X(TermResizeResponse)       \
  X(TermKillRequest)          \
  X(TermKillResponse)
