// The journal's own rules: its records, the newest of its two slots, and what a run makes of
// a journal that is damaged, stale or written by someone else.

#include "core/run_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrail {
namespace {

Checkpoint sample() {
  Checkpoint checkpoint;
  checkpoint.sequence = 7;
  checkpoint.inbound = {0x0123456789abcdefull};
  checkpoint.nextMessage = 1234;
  checkpoint.files = {{"MSGXCH.OUT", 5000}, {"HOME\\KESTRAIL.LOG", 700}, {"2000.OUT", 0}};
  return checkpoint;
}

TEST(JournalRecordTest, ARecordReadsBackAsItWasWritten) {
  Checkpoint done = sample();
  done.done = true;
  Checkpoint empty;
  empty.inbound = {digestOf("")};
  for (const Checkpoint& checkpoint : {sample(), done, empty}) {
    const std::optional<Checkpoint> read = decodeCheckpoint(encodeCheckpoint(checkpoint));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, checkpoint);
  }
}

// Every way a record can be spoilt is refused, never taken for a shorter or other record.
TEST(JournalRecordTest, ASpoiltRecordIsRefused) {
  const std::string whole = encodeCheckpoint(sample());
  auto replaced = [&whole](const std::string& from, const std::string& to) {
    std::string text = whole;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"cut after the first line", whole.substr(0, whole.find('\n') + 1)},
      {"without END", whole.substr(0, whole.rfind("END"))},
      {"cut inside the check line", whole.substr(0, whole.find("CHECK") + 10)},
      {"another form", replaced("JOURNAL 2", "JOURNAL 1")},
      {"a byte changed in a file's length", replaced("5000", "5001")},
      {"a file's name changed", replaced("MSGXCH.OUT", "MSGXCH.OLD")},
      {"a negative length", replaced("FILE 0 2000.OUT", "FILE -1 2000.OUT")},
      {"a negative next message", replaced("NEXT 1234", "NEXT -1")},
      {"an unknown state", replaced("STATE working", "STATE idle")},
      {"a line before the check", replaced("CHECK", "NOTE x\nCHECK")},
  };
  for (const Case& c : cases) EXPECT_FALSE(decodeCheckpoint(c.text)) << c.what;
}

TEST(JournalRecordTest, ANegativeLengthIsRefusedEvenWithAMatchingCheckSum) {
  Checkpoint checkpoint = sample();
  checkpoint.files.push_back({"MSGXCH.OUT", -5});
  EXPECT_FALSE(decodeCheckpoint(encodeCheckpoint(checkpoint)));
}

std::string slots(const std::string& first, const std::string& second) {
  std::string bytes = first;
  bytes.resize(static_cast<std::size_t>(kJournalSlotSize), '\n');
  return bytes + second;
}

TEST(JournalSlotsTest, TheNewestWholeRecordOfTheTwoSlotsCounts) {
  Checkpoint older = sample();
  Checkpoint newer = sample();
  newer.sequence = older.sequence + 1;
  newer.nextMessage = 2000;
  const std::string a = encodeCheckpoint(older);
  const std::string b = encodeCheckpoint(newer);
  EXPECT_EQ(newestCheckpoint(slots(a, b))->nextMessage, 2000);
  EXPECT_EQ(newestCheckpoint(slots(b, a))->nextMessage, 2000);
  // A write torn by a power cut spoils only its own slot: the other still counts.
  EXPECT_EQ(newestCheckpoint(slots(a, b.substr(0, b.size() / 2)))->nextMessage, 1234);
  EXPECT_EQ(newestCheckpoint(slots(b.substr(0, 40), a))->nextMessage, 1234);
  EXPECT_EQ(newestCheckpoint(a)->nextMessage, 1234);  // a journal of one slot
  EXPECT_FALSE(newestCheckpoint(slots(a.substr(0, 30), b.substr(0, 30))));
  EXPECT_FALSE(newestCheckpoint(std::string(3 * kJournalSlotSize, '\0')));
}

TEST(JournalDigestTest, TheDigestGoesOnFromAPieceToTheNext) {
  EXPECT_EQ(digestOf("abcdef"), digestOf("def", digestOf("abc")));
  EXPECT_NE(digestOf("abcdef"), digestOf("abcdeg"));
  EXPECT_NE(digestOf(""), digestOf(std::string(1, '\0')));
}

}  // namespace
}  // namespace kestrail
