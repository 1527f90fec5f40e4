// The pure rules applied to request texts: subject split and classification, route patterns,
// header parsing, continuation lines, rotation counter lines, search arguments and file names.
// The input is two texts separated by the first NUL byte (the second is empty without one).

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/request_message.h"
#include "platform/dos_error.h"
#include "platform/file_search.h"
#include "reply/file_reply.h"
#include "reply/rotating_trailer.h"
#include "run/main_loop.h"
#include "run/message_reader.h"
#include "run/route_table.h"
#include "search/search_argument.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isNameCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '.';
}

}  // namespace

// Results cast to void have no property tested here; those calls run so that a crash or sanitizer
// report can show itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  // Without a NUL, split is npos and the first text is the whole input. Later NULs stay in the
  // second text: "A", NUL, "B", NUL, "C" splits into "A" and the three bytes after the first NUL.
  std::string_view first = input.substr(0, split);
  std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);

  kestrail::RequestMessage request;
  request.subject = std::string(first);
  kestrail::splitSubject(request.subject, request.subjectWords);
  // Words belong in slots 1 to 7; slots 0 and 8 on either side must stay empty whatever the
  // subject holds.
  for (std::size_t slot = 1; slot <= 7; ++slot) {
    check(request.subjectWords[slot].find(' ') == std::string::npos);
    check(request.subjectWords[slot].size() <= first.size());
  }
  check(request.subjectWords[0].empty() && request.subjectWords[8].empty());
  (void)kestrail::classifyRequest(request);
  // Holds for an empty subject too: classification must always set a command.
  check(!request.command.empty());
  (void)kestrail::contentSearchText(request.subjectWords);

  std::string cleaned = kestrail::cleanSearchArgument(first);
  check(cleaned.size() <= first.size());
  // Cleaning may drop characters only from the front, so the result must be a suffix: from "/AB",
  // "AB" passes and "A" does not. The size check before it keeps the subtraction from wrapping.
  check(first.substr(first.size() - cleaned.size()) == cleaned);

  std::string pattern = kestrail::routePatternOf(first);
  check(pattern.find(' ') == std::string::npos);
  (void)kestrail::isRouteComment(first);
  (void)kestrail::routeMatches(pattern, second);
  (void)kestrail::routeMatches(first, second);

  std::optional<std::string> call = kestrail::commandLineCallsign(first);
  // No callsign is an acceptable answer; one that is returned must be non-empty and free of
  // blanks.
  if (call) check(!call->empty() && call->find(' ') == std::string::npos);
  std::string home = kestrail::homeAddressFromLine(first);
  check(home.size() <= first.size());
  (void)kestrail::isTextLine(first);
  std::string safe = kestrail::outputSafe(first);
  // Characters may be replaced but not added or dropped.
  check(safe.size() == first.size());

  std::string next = kestrail::scanContinuationLine(first);
  for (char c : next) check(isNameCharacter(c));
  check(next.size() <= first.size());
  (void)kestrail::isRotateCounterLine(first);

  (void)kestrail::matchesFilePattern(first, second);
  (void)kestrail::matchesFilePattern(second, first);
  bool shortName = kestrail::isShortFileName(first);
  // Tested one way only: a short name has at most 8 + 1 + 3 = 12 characters and matches "*.*", but
  // a match does not have to be a short name.
  if (shortName) check(first.size() <= 12 && kestrail::matchesFilePattern(first, "*.*"));
  return 0;
}
