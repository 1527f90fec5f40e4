#pragma once
// SIGTERM, SIGINT and SIGHUP while kestrail-fbb works: FBB takes a server that died of a signal
// for a failed one and kills its request, so these signals are held back (blocked) for the
// whole run. The run looks whether one came between its steps: the step under way is finished
// (a batch and the import of its replies), nothing new is begun, and the program ends with its
// normal exit status, so FBB keeps a request that was not answered. A blocked signal is never
// delivered, as the program ends without unblocking it.

namespace kestrail::fbb {

// Blocks the stop signals for the rest of the process (children inherit the mask).
void holdBackStopSignals();

// True when a stop signal came since holdBackStopSignals.
bool stopRequested();

}  // namespace kestrail::fbb
