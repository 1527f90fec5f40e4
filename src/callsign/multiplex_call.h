#pragma once
// The multiplex interrupt as the lookup client raises it: one connection to the service's
// socket per call, bounded by a deadline.

#include <chrono>
#include <string>
#include <string_view>

#include "mux/multiplex.h"

namespace kestrail {

// How a call ended. Only `answered` changes the registers and the reply buffer.
enum class CallOutcome {
  answered,
  noSocket,            // no service listens at the socket path
  untrustedDirectory,  // the socket directory failed a trust check
  untrustedPeer,       // the service runs as another user
  timedOut,            // no complete answer before the deadline
  malformed,           // an answer of the wrong form, too long for the reply buffer, or cut
                       // short by a closed connection
};

// Raises the multiplex interrupt for identifier AH: the service behind the identifier's socket
// gets the registers, `request` and `replyBuffer`, and its answer updates `registers` and the
// start of `replyBuffer`. When no trusted service answers completely within `deadline`, both
// stay as they were. `trust` receives the directory check's result.
CallOutcome multiplexInterrupt(Registers& registers, std::string_view request,
                               std::string& replyBuffer, std::chrono::milliseconds deadline,
                               DirectoryTrust* trust = nullptr);

}  // namespace kestrail
