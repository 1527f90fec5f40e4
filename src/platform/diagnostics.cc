#include "platform/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kestrail {

namespace {

std::function<void(std::string_view)>& divertedSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

void writeDiagnostic(std::string_view text) {
  std::string line(kDiagnosticPrefix);
  line += text;
  if (divertedSink()) {
    divertedSink()(line);
    return;
  }
  line += '\n';
  // One write for the whole line, so lines of processes that share the stream never mix.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads standard error: the run goes on regardless
    done += static_cast<std::size_t>(n);
  }
}

void divertDiagnosticsForTesting(std::function<void(std::string_view)> sink) {
  divertedSink() = std::move(sink);
}

}  // namespace kestrail
