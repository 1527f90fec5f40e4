/*
 * Checks the cutting and matching of patterns directly, then the whole lookup against a real
 * CARVELL.CFG. The first two tests need no file; the others use a fixture that makes its own
 * directory the working directory, because the table is opened by its bare name. The fixture sets
 * a default limit of 1500 and a default split size of 2000, the numbers to expect wherever a rule
 * gives none.
 */
#include "run/route_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail {
namespace {

TEST(RunRouteTable, PatternIsTheTextBeforeTheFirstBlank) {
  struct Case {
    std::string line;
    std::string want;
  };
  // A line without a blank expects "" although it has text. The tab row shows that a tab neither
  // ends a pattern nor is trimmed from it.
  const Case cases[] = {
      {"N0BBS. 3000", "N0BBS."},
      {"n0bbs. 3000 hold", "N0BBS."},
      {"  N0BBS. 3000", ""},
      {"N0BBS.", ""},
      {"", ""},
      {"LOCAL 1000", "LOCAL"},
      {"\tX 10", "\tX"},
  };
  for (const Case& c : cases) EXPECT_EQ(routePatternOf(c.line), c.want) << c.line;
  EXPECT_TRUE(isRouteComment("; comment *4"));
  EXPECT_TRUE(isRouteComment("   ;N0BBS. 10 HOLD"));
  EXPECT_FALSE(isRouteComment("N0BBS. 10 ;"));
}

TEST(RunRouteTable, PatternMatchesAnAddress) {
  struct Case {
    std::string pattern;
    std::string address;
    bool want;
  };
  // The "." keeps this address from being LOCAL, and its several parts let a pattern be tried in
  // the middle and at the end.
  const std::string full = "N0CALL@N0BBS.#REG.ST.USA.NA";
  const Case cases[] = {
      {"LOCAL", "N0CALL", true},
      {"LOCAL", "N0CALL@N0BBS", true},
      {"LOCAL", full, false},
      {"N0BBS.", full, true},  // a pattern ending in "." matches anywhere
      {"#REG.ST.USA.NA", full, true},
      {"#REG.ST", full, false},  // inside, but neither ends with "." nor ends the address
      {"ST.", full, true},
      {"NA", full, true},
      {"N0BBS.", "n0call@n0bbs.#reg", false},  // the address is used as it came
      {"", full, true},
      {"", "N0CALL", true},
      {"N0CALL@N0BBS.#REG.ST.USA.NA.X", full, false},
      {"N0CALL", "N0CALL", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routeMatches(c.pattern, c.address), c.want) << c.pattern << " / " << c.address;
  }
}

// Runs the lookup in a directory of its own, as the program runs it in its working directory.
class RunRouteTableFile : public ::testing::Test {
 protected:
  // The current directory belongs to the whole process, so it is saved before the change and put
  // back in TearDown, which runs before dir_ is destroyed.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    config_.defaultFileSizeLimit = 1500;
    config_.defaultSplitSize = 2000;
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  testing::TestDir dir_;
  std::filesystem::path saved_;
  testing::TestHost host_;
  RunConfig config_;
};

TEST_F(RunRouteTableFile, FirstMatchingRuleSetsTheLimits) {
  struct Case {
    std::string table;
    std::string address;
    Real splitSize, fileSizeLimit;
    bool holdReplies;
  };
  const std::string full = "N0CALL@N0BBS.#REG.ST.USA.NA";
  // Factors work on the default of 1500: "*3" gives 4500, "*0.1" gives 150, raised to 500, and
  // "*X" counts as 0 and leaves 1500. In "2000 3000" the blank does not end the number, so
  // 20003000 is read.
  const Case cases[] = {
      {"LOCAL 1000\r\n", "N0CALL", 1000, 1500, 0},
      {"LOCAL 1000\r\n", full, 2000, 1500, 0},
      {"N0BBS. 3000 *3\r\n", full, 3000, 4500, 0},
      {"N0BBS. 3000 *50\r\n", full, 3000, 32000, 0},
      {"N0BBS. 3000 *0.1\r\n", full, 3000, 500, 0},
      {"N0BBS. 3000 *-2\r\n", full, 3000, 500, 0},
      {"N0BBS. 3000 *X\r\n", full, 3000, 1500, 0},
      {"#REG.ST.USA.NA 2000 HOLD *2\r\n", full, 2000, 3000, 1},
      {"n0bbs. 3000 hold\r\n", full, 3000, 1500, 1},
      {"XHOLDX 10\r\nN0BBS. 3000\r\n", full, 3000, 1500, 0},
      {"N0BBS.#REG.ST.USA.NA 3000\r\n", "N0CALL@HOLDEN.N0BBS.#REG.ST.USA.NA", 3000, 1500, 0},
      {"HOLDEN. 3000\r\n", "N0CALL@HOLDEN.N0BBS.#REG.ST.USA.NA", 3000, 1500, 1},  // in the pattern
      {"LOCAL 1000 *2\r\n", "N0CALL@N0BBS", 1000, 3000, 0},
      {"N0BBS. 3000 *0\r\n", full, 3000, 1500, 0},
      {"N0BBS. 2000 3000\r\n", full, 20003000, 1500, 0},
      {"N0BBS. none\r\n", full, 2000, 1500, 0},
      {"; comment *4 HOLD\r\n   ;N0BBS. 10 HOLD\r\nN0BBS. 3000\r\n", full, 3000, 1500, 0},
      {"#REG.ST 2500\r\nST. 1800\r\n", full, 1800, 1500, 0},
      {"  N0BBS. 3000\r\nN0BBS. 100 HOLD\r\n", full, 2000, 1500, 0},  // stops at the indent
      {"K1ABC. 10\r\n\r\nN0BBS. 100 HOLD\r\n", full, 2000, 1500, 0},  // and at an empty line
      {"K1ABC. 10 HOLD *4\r\n", full, 2000, 1500, 0},  // a rule that does not match gives nothing
      {"", full, 2000, 1500, 0},
  };
  for (const Case& c : cases) {
    // Each row overwrites the same file and uses the same host_, so a table kept from the row
    // before would give wrong limits here.
    dir_.write("CARVELL.CFG", c.table);
    RequestMessage request;
    request.senderAddress = c.address;
    lookupRoute(host_.files, config_, request);
    EXPECT_EQ(request.splitSize, c.splitSize) << c.table;
    EXPECT_EQ(request.fileSizeLimit, c.fileSizeLimit) << c.table;
    EXPECT_EQ(request.holdReplies, c.holdReplies) << c.table;
  }
}

TEST_F(RunRouteTableFile, NothingIsCarriedFromOneRequesterToTheNext) {
  dir_.write("CARVELL.CFG", "N0BBS. 3000 HOLD *3\r\n");
  // One request object serves all three lookups, so a field that lookupRoute left alone would
  // still hold the values of the N0BBS. rule.
  RequestMessage request;
  request.senderAddress = "N0CALL@N0BBS.#REG";
  lookupRoute(host_.files, config_, request);
  EXPECT_EQ(request.splitSize, 3000);
  request.senderAddress = "K1ABC@K1BBS.#REG";
  lookupRoute(host_.files, config_, request);
  EXPECT_EQ(request.splitSize, 2000);
  EXPECT_EQ(request.fileSizeLimit, 1500);
  EXPECT_FALSE(request.holdReplies);
  // An edit between two requests takes effect at once.
  dir_.write("CARVELL.CFG", "K1BBS. 700\r\n");
  // The address has not changed since the last lookup, so the step from 2000 to 700 comes from the
  // new table alone.
  lookupRoute(host_.files, config_, request);
  EXPECT_EQ(request.splitSize, 700);
}

TEST_F(RunRouteTableFile, WithoutTheFileTheDefaultsApplyClamped) {
  struct Case {
    Real defaultFileSizeLimit;
    Real wantLimit;
  };
  // The upper bound holds for the configured default too: 40000 becomes 32000. 500 is the lowest
  // limit and passes unchanged.
  const Case cases[] = {{1500, 1500}, {40000, 32000}, {500, 500}};
  for (const Case& c : cases) {
    config_.defaultFileSizeLimit = c.defaultFileSizeLimit;
    RequestMessage request;
    request.senderAddress = "N0CALL";
    // Values as an earlier requester might leave them; the lookup must replace them even with no
    // rule to apply.
    request.holdReplies = true;
    request.splitSize = 3000;
    lookupRoute(host_.files, config_, request);
    EXPECT_EQ(request.fileSizeLimit, c.wantLimit);
    EXPECT_EQ(request.splitSize, 2000);
    EXPECT_FALSE(request.holdReplies);
  }
}

}  // namespace
}  // namespace kestrail
