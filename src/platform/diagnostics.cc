#include "platform/diagnostics.h"

#include <unistd.h>

#include <cerrno>

namespace kestrail {

void StandardErrorDiagnostics::writeLine(std::string_view text) {
  std::string line(text);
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

void writeDiagnostic(Diagnostics& diagnostics, std::string_view text) {
  std::string line(kDiagnosticPrefix);
  line += text;
  diagnostics.writeLine(line);
}

}  // namespace kestrail
