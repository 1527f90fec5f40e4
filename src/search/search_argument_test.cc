#include "search/search_argument.h"

#include <gtest/gtest.h>

namespace kestrail {
namespace {

TEST(SearchArgument, CleaningDropsEverythingBeforeTheFirstPatternCharacter) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {"TS4*.*", "TS4*.*"},
      {"*MODEM", "MODEM"},
      {"*", ""},
      {"*.*", ".*"},
      {"", ""},
      {"***", ""},
      {"?*.*", "?*.*"},
      {"9*.ZIP", "9*.ZIP"},
      {"-'\"*A", "A"},
      {"abc", ""},         // lower-case letters do not start a pattern
      {"*Ab*", "Ab*"},     // behind the first accepted character everything stays
      {"\xE9\x80Z", "Z"},  // bytes above 127 go
      {"\t *X", "X"},
      {"..\\*.*", "..\\*.*"},  // kept: the listing refuses it, not the cleaning
      {"\\PUB\\*.*", "PUB\\*.*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cleanSearchArgument(c.input), c.want) << "input \"" << c.input << "\"";
  }
}

TEST(SearchArgument, ContentTextJoinsWordsThreeToSevenWithSingleBlanks) {
  struct Case {
    std::array<std::string, 10> words;
    std::string want;
  } cases[] = {
      {{"", "W", "TS4*.*", "LOW", "PASS"}, "LOW PASS"},
      {{"", "W", "TS4*.*", "ANTENNA"}, "ANTENNA"},
      {{"", "W", "X", "a", "b", "c", "d", "e", "IGNORED", "IGNORED"}, "A B C D E"},
      {{"", "W", "X", "ONE", "", "THREE"}, "ONE THREE"},
      {{"", "W", "X"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(contentSearchText(c.words), c.want);
}

}  // namespace
}  // namespace kestrail
