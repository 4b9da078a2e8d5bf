#pragma once
// The list of every kiv.harness.v1 message: for_each_message and the explicit instantiations of
// the JSON form walk it.
//
// KIV_PROTO_MESSAGES(X) expands X(M) once per message type: the frames, the shared records,
// then each call's request and response from the call table.

#include "proto/src/call_table.hpp"

#define KIV_PROTO_CALL_MESSAGES(member, json, Request, Response, port, X) X(Request) X(Response)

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
  KIV_HARNESS_CALLS(KIV_PROTO_CALL_MESSAGES, X)
