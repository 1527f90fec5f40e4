#pragma once
#include <string>

namespace kestrail {

// Asks the resident callsign service for the requester's name. With the service present,
// `callsign` becomes upper case and `name` the capitalised name (or ""); without it both stay.
void CallsignLookup(std::string& callsign, std::string& name);

}  // namespace kestrail
