// Placeholder until the callsign lookup lands.
#include "callsign/callsign_lookup.h"
