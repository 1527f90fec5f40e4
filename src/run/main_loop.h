#pragma once
// The run's main loop: one request at a time from the inbound file, classified and answered
// by exactly one reply routine, then logged; and the end-of-run steps.

#include <array>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "run/request_message.h"
#include "run/run_config.h"

namespace kestrail {

// Splits the subject into slots 1 to 7, upper-cased; runs of blanks separate like one blank.
// Words after the seventh are dropped, so the request is answered with the first seven.
void splitSubject(std::string_view subject, std::array<std::string, 10>& words);

enum class ReplyRoutine { information, catalogueSearch, fileRequest };

// Sets status and command from the words (an empty subject becomes "I" with "NS", "INDEX"
// becomes "W" with "INDEX", "W" with a third word gets "TEXT") and names the reply routine.
ReplyRoutine classifyRequest(RequestMessage& request);

// Answers the messages of the open inbound file one after another and logs each.
void runMessageLoop(TextReader& inbound, const RunConfig& config, RequestMessage& request);

// What becomes of the inbound file at the end: an answered batch is deleted, one that was not
// read (the low-memory abort) is kept under its ".BAD" name as a failed batch is.
enum class InboundBatch { answered, unanswered };

// The end line, the removal of a log that holds only its header, the deletion (or keeping) of
// the inbound file when its name is bare, and the cursor put back.
void endRun(const RunConfig& config, Console& console, InboundBatch batch);

// The whole run for the given command tail. Always returns 0, the program's exit status.
int runBatch(std::string_view commandTail, Console& console);

}  // namespace kestrail
