/*
 * Loads callbook files in order into one callbook, on the caller's thread or on a worker. For the
 * worker, start() hands the load to a thread, which writes one byte to a pipe when it ends, failed
 * or not. The owner polls for that byte, then calls finish() to join the thread and take the
 * result.
 */
#include "samd/reload.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <utility>

#include "platform/interrupted.h"
#include "samd/log.h"

namespace kestrail::samd {

bool loadCallbooks(Disk& disk, const std::vector<std::string>& databases, Callbook& callbook,
                   const std::stop_token& stop) {
  for (const std::string& path : databases) {
    LoadReport report = loadCallbookFile(disk, path, callbook, stop);
    // Tested before the error, so that a load told to stop ends without a log line.
    if (stop.stop_requested()) return false;
    if (!report.error.empty()) {
      logLine(path + ": " + report.error);
      return false;
    }
    logLine("loaded " + std::to_string(report.entries) + " calls from " + path + " (" +
            formatName(report.format) + "), " + std::to_string(report.skipped) +
            " lines passed over");
  }
  logLine(std::to_string(callbook.size()) + " distinct calls");
  return true;
}

CallbookReload::~CallbookReload() {
  // The worker writes to the pipe, so it must be joined before the descriptors are closed.
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  for (int fd : done_) {
    if (fd >= 0) ::close(fd);
  }
}

bool CallbookReload::start(const std::vector<std::string>& databases) {
  if (done_[0] < 0 && ::pipe2(done_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  running_ = true;
  fresh_ = Callbook();
  worker_ = std::jthread([this, databases](const std::stop_token& stop) {
    // The signals are the main thread's to take.
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, number);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // An exception that left the thread function would end the process.
    try {
      loaded_ = loadCallbooks(disk_, databases, fresh_, stop);
    } catch (const std::exception& error) {  // too large, or out of memory
      logLine(std::string("reload: ") + error.what());
      loaded_ = false;
    }
    writeWhole(done_[1], "x");
  });
  return true;
}

std::optional<Callbook> CallbookReload::finish() {
  char byte = 0;
  // Takes the byte out: the pipe is reused, and a byte left in it would report the next load as
  // ended at once.
  [[maybe_unused]] ssize_t n = retryInterrupted([&] { return ::read(done_[0], &byte, 1); });
  worker_.join();
  running_ = false;
  if (!loaded_) return std::nullopt;
  return std::exchange(fresh_, Callbook());
}

}  // namespace kestrail::samd
