// The static trailer reads alike for every kind of reply: its NUL bytes dropped and its lines
// ended as every text file's are, so one outbound file never holds two versions of it.

#include <gtest/gtest.h>

#include <string>

#include "testing/bbs_fixture.h"

namespace kestrail::testing {
namespace {

TEST(StaticTrailer, EveryKindOfReplyCarriesItAlike) {
  Bbs bbs({.informationText = "Send a subject.\r\n"});
  bbs.dir.write("HOME/KESTRAIL.TRL", std::string("73\0de\nN0BBS\r\n", 13));
  bbs.put("A.TXT", "a\r\n");
  const std::string out = bbs.ask(Lines{"I", "W *", "A.TXT"});
  EXPECT_EQ(out.find('\0'), std::string::npos);
  std::size_t copies = 0;
  for (std::size_t at = out.find("73de\r\nN0BBS\r\n"); at != std::string::npos;
       at = out.find("73de\r\nN0BBS\r\n", at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 3u) << out;
}

}  // namespace
}  // namespace kestrail::testing
