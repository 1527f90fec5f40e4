#include "run/main_loop.h"

#include <gtest/gtest.h>

namespace kestrail {
namespace {

using Words = std::vector<std::string>;

Words wordsOf(const std::array<std::string, 10>& slots) {
  return Words(slots.begin() + 1, slots.begin() + 8);
}

TEST(RunMainLoop, SubjectIsSplitIntoSevenSlots) {
  struct Case {
    std::string subject;
    Words want;
  };
  const Case cases[] = {
      {"", {"", "", "", "", "", "", ""}},
      {"     ", {"", "", "", "", "", "", ""}},
      {"  w   *.zip  ", {"W", "*.ZIP", "", "", "", "", ""}},
      {"INDEX PACKET RADIO", {"INDEX", "PACKET", "RADIO", "", "", "", ""}},
      {"A B C D E F G", {"A", "B", "C", "D", "E", "F", "G"}},
      {"A B C D E F G H I", {"A", "B", "C", "D", "E", "F", "G"}},  // words after the seventh dropped
      {"A B C D E F GGG HHH", {"A", "B", "C", "D", "E", "F", "GGG"}},
      {"\tX Y Z", {"\tXYZ", "", "", "", "", "", ""}},  // a tab word never closes
      {"a\x01 b", {"A\x01", "B", "", "", "", "", ""}},
      {"\xe9t\xe9", {"\xe9T\xe9", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    std::array<std::string, 10> slots;
    slots.fill("stale");
    splitSubject(c.subject, slots);
    EXPECT_EQ(wordsOf(slots), c.want) << c.subject;
    EXPECT_EQ(slots[0], "stale");
    EXPECT_EQ(slots[8], "stale");
  }
}

TEST(RunMainLoop, ClassificationChoosesRoutineAndStatus) {
  struct Case {
    std::string subject;
    ReplyRoutine routine;
    std::string command;
    std::string status;
  };
  const Case cases[] = {
      {"", ReplyRoutine::information, "I", "NS"},
      {"   ", ReplyRoutine::information, "I", "NS"},
      {"I", ReplyRoutine::information, "I", "OK"},
      {"info", ReplyRoutine::information, "INFO", "OK"},
      {"?", ReplyRoutine::information, "?", "OK"},
      {"h", ReplyRoutine::information, "H", "OK"},
      {"Help me please", ReplyRoutine::information, "HELP", "OK"},
      {"HELPME", ReplyRoutine::fileRequest, "HELPME", "OK"},
      {"README.TXT", ReplyRoutine::fileRequest, "README.TXT", "OK"},
      {"INDEX PACKET", ReplyRoutine::catalogueSearch, "W", "INDEX"},
      {"INDEX PACKET RADIO", ReplyRoutine::catalogueSearch, "W", "TEXT"},
      {"W *.TXT RADIO", ReplyRoutine::catalogueSearch, "W", "TEXT"},
      {"L *.TXT RADIO", ReplyRoutine::catalogueSearch, "L", "OK"},
      {"WHAT *.TXT RADIO", ReplyRoutine::catalogueSearch, "WHAT", "OK"},
      {"list", ReplyRoutine::catalogueSearch, "LIST", "OK"},
      {"W", ReplyRoutine::catalogueSearch, "W", "OK"},
      {"\tW", ReplyRoutine::fileRequest, "\tW", "OK"},
  };
  for (const Case& c : cases) {
    RequestMessage request;
    request.status = "Blank Subject";
    splitSubject(c.subject, request.subjectWords);
    EXPECT_EQ(classifyRequest(request), c.routine) << c.subject;
    EXPECT_EQ(request.command, c.command) << c.subject;
    EXPECT_EQ(request.status, c.status) << c.subject;
  }
}

TEST(RunMainLoop, EmptySubjectBecomesAnInformationRequest) {
  RequestMessage request;
  splitSubject("", request.subjectWords);
  classifyRequest(request);
  EXPECT_EQ(request.subjectWords[1], "I");
}

}  // namespace
}  // namespace kestrail
