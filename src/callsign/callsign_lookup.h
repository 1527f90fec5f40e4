#pragma once
// CallsignLookup: the requester's name from the resident callsign service.

#include <chrono>
#include <string>
#include <string_view>

#include "mux/multiplex.h"
#include "platform/diagnostics.h"

namespace kestrail {

// The lookups of a run: those the service answered (with a name or without), and those that
// failed untold (an answer cut short or malformed, a service of another user, a service that
// went while it was asked). One with no service installed is neither, nor is one that failed
// in a way already told (an unanswered call, an untrusted directory: the run's replies then go
// out without names, and the line says so).
struct LookupCounts {
  long long answered = 0;
  long long failed = 0;
  void add(const LookupCounts& other);
};

// "the callsign service failed 28 of 30 name lookups; those replies went out without names"
// when most lookups failed; "" otherwise.
std::string mostLookupsFailedText(const LookupCounts& counts);

// The lookup client of one run. Its register block lives through the run; between calls its
// contents mean nothing, but the installation check passes on what the last call left.
struct CallsignClient {
  explicit CallsignClient(Diagnostics& diagnosticsOfRun) : diagnostics(diagnosticsOfRun) {}
  Diagnostics& diagnostics;  // where what keeps the service from answering is told
  // A call that gets no complete answer within this time counts as unanswered.
  std::chrono::milliseconds deadline{2000};
  Registers registers;
  // Set by the first unanswered call: the rest of the run asks the service no more, so a
  // silent service costs one deadline per run and not one per message.
  bool givenUp = false;
  // The diagnostics already written; each is written at most once per run.
  bool toldNoService = false;
  bool toldUntrustedDirectory = false;
  LookupCounts lookups;
};

// Asks the resident callsign service for the requester's name. With the service present,
// `callsign` becomes upper case and `name` the capitalised name (or ""); without it both stay.
// What keeps the service from answering is told once per run in a line starting "kestrail: ":
// a call that went unanswered, a socket directory that failed a trust check, and, with SAMAPI
// set, a socket path where no service listens. Each lookup is counted in `client.lookups`.
void CallsignLookup(CallsignClient& client, std::string& callsign, std::string& name);

}  // namespace kestrail
