/*
 * Blocks the stop signals and later asks the system which of them are pending, so no handler is
 * needed; a signal that came stays pending, and stopRequested keeps returning true from then on.
 */
#include "fbb/fbb_stop_signals.h"

#include <csignal>

namespace kestrail::fbb {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void holdBackStopSignals() {
  sigset_t set = stopSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

bool stopRequested() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

}  // namespace kestrail::fbb
