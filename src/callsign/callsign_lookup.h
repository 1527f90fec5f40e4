#pragma once
// CallsignLookup: the requester's name from the resident callsign service.

#include <chrono>
#include <string>

#include "mux/multiplex.h"

namespace kestrail {

// The lookup client of one run. Its register block lives through the run; between calls its
// contents mean nothing, but the installation check passes on what the last call left.
struct CallsignClient {
  // A call that gets no complete answer within this time counts as unanswered.
  std::chrono::milliseconds deadline{2000};
  Registers registers;
};

// Asks the resident callsign service for the requester's name. With the service present,
// `callsign` becomes upper case and `name` the capitalised name (or ""); without it both stay.
void CallsignLookup(CallsignClient& client, std::string& callsign, std::string& name);

}  // namespace kestrail
