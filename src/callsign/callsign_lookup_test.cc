/*
 * Exercises CallsignLookup through a socket in a private directory, against scripted services that
 * answer, stay silent, send broken frames or run as another user. A typical test builds a reply
 * with queryReply, wraps it in samScript and starts a FakeMuxService on it; this must happen
 * before the lookup, which then changes `callsign` and `name`. The test checks these two and the
 * calls the service recorded. The fixture's lookupClient keeps its state from one lookup to the
 * next, above all that it has given up, so tests that need a fresh run for each case make or copy
 * a client of their own.
 */
#include "callsign/callsign_lookup.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "mux/multiplex.h"
#include "testing/callsign_test_support.h"
#include "testing/fake_mux_service.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::FakeMuxService;
using testing::muxAnswer;
using testing::MuxCall;
using testing::MuxScript;

// 600 blanks with `text` at 0-based `at` and the 12-byte name field at offset 70.
std::string queryReply(std::string_view text, std::size_t at, std::string_view nameField) {
  // The text must end within the 600 bytes, or replace would lengthen the reply. The name field is
  // written second and so wins where the two overlap; a field shorter than 12 bytes leaves blanks
  // behind it.
  std::string reply(600, ' ');
  reply.replace(at, text.size(), text);
  reply.replace(70, nameField.size(), nameField);
  return reply;
}

// The 00h is part of the field: the lookup takes the bytes before the first 00h as the name, and
// takes no name at all when there is none.
std::string nameField(std::string_view name) { return std::string(name) + '\0'; }

// Answers like the callsign database: `checkAx` to the installation check, a short text to
// 03h and `reply` (cut to the caller's buffer) to 04h.
MuxScript samScript(std::uint16_t checkAx, std::string reply) {
  // The script holds its own copies of both values, so it can outlive the arguments it was made
  // from.
  return [checkAx, reply](const MuxCall& call) -> std::optional<std::string> {
    Registers answer = call.registers;
    // A low byte of 0 in AX marks the installation check. Later calls get their registers back as
    // they came, since the lookup judges presence from the check alone.
    if ((call.registers.ax & 0xFF) == 0) {
      answer.ax = checkAx;
      return muxAnswer(answer, "");
    }
    std::string bytes = call.request == "\x03" ? "TEST SAM" : reply;
    // The 03h call brings a buffer of 100 bytes and the query one of 600, so a reply from
    // queryReply passes whole.
    return muxAnswer(answer, bytes.substr(0, call.replyBuffer.size()));
  };
}

using CallsignLookupTest = testing::PrivateMuxDirTest;

TEST_F(CallsignLookupTest, MakesTheThreeCallsWithTheExactRegistersAndBuffers) {
  FakeMuxService sam(muxDir, 0x99, samScript(0x9901, queryReply("N0CALL", 0, nameField("JOHN"))));
  std::string callsign = "n0call", name;
  CallsignLookup(lookupClient, callsign, name);

  EXPECT_EQ(callsign, "N0CALL");
  EXPECT_EQ(name, "John");
  std::vector<MuxCall> calls = sam.calls();
  ASSERT_EQ(calls.size(), 3u);
  // The order is fixed: the check with AX 9900h and no data, the 03h call, then the query, the
  // last two with AX 9901h.
  EXPECT_EQ(calls[0].registers.ax, 0x9900);
  EXPECT_EQ(calls[0].request, "");
  EXPECT_EQ(calls[0].replyBuffer, "");
  EXPECT_EQ(calls[1].registers.ax, 0x9901);
  EXPECT_EQ(calls[1].request, "\x03");
  EXPECT_EQ(calls[1].replyBuffer, std::string(100, ' '));
  EXPECT_EQ(calls[2].registers.ax, 0x9901);
  // The length 6 is needed because the head contains zero bytes, at which a plain literal would
  // end. The whole request is 6 + 6 + 500 + 1 = 513 bytes, with the callsign already in upper
  // case.
  EXPECT_EQ(calls[2].request,
            std::string("\x04\0\0\0\0\x3F", 6) + "N0CALL" + std::string(500, ' ') + '\0');
  EXPECT_EQ(calls[2].replyBuffer, std::string(600, ' '));
  // Joined by OR, the five values give 0 only when every one of them is 0.
  for (const MuxCall& call : calls) {
    EXPECT_EQ(call.registers.bx | call.registers.cx | call.registers.dx | call.registers.bp |
                  call.registers.flags,
              0);
  }
}

// That a service was present is not remembered between lookups: two lookups make six calls, and
// the fourth is an installation check again.
TEST_F(CallsignLookupTest, RepeatsTheWholeSequenceOnEveryCall) {
  FakeMuxService sam(muxDir, 0x99, samScript(0x9901, queryReply("N0CALL", 0, nameField("JOHN"))));
  for (int i = 0; i < 2; ++i) {
    std::string callsign = "N0CALL", name;
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(name, "John");
  }
  std::vector<MuxCall> calls = sam.calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[3].registers.ax, 0x9900);
}

TEST_F(CallsignLookupTest, TakesTheIdentifierFromSamapi) {
  struct Case {
    const char* samapi;  // nullptr: unset
    std::uint8_t identifier;
  };
  // Values not above 0, and text that is no number, give the default 99h. &HFF00 belongs to them
  // because it reads as a signed 16-bit number, -256. Blanks inside a number are skipped, so "  1
  // 00" is 100, or 64h, and 99.6 rounds to the same 100.
  const Case cases[] = {
      {nullptr, 0x99},  {"", 0x99},    {"0", 0x99},    {"-5", 0x99},     {"N0CALL", 0x99},
      {"&HFF00", 0x99}, {"100", 0x64}, {"&H64", 0x64}, {"  1 00", 0x64}, {"99.6", 0x64},
      {"153", 0x99},    {"200", 0xC8}, {"5", 0x05},    {"255", 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samapi ? c.samapi : "(unset)");
    if (c.samapi) {
      ::setenv("SAMAPI", c.samapi, 1);
    } else {
      ::unsetenv("SAMAPI");
    }
    std::uint16_t base = static_cast<std::uint16_t>(c.identifier << 8);
    // Base + 1 has the low byte 01h and a high byte that is not 0, so the check reports a service
    // present for each identifier in the table.
    FakeMuxService sam(muxDir, c.identifier,
                       samScript(base + 1, queryReply("N0CALL", 0, nameField("JOHN"))));
    std::string callsign = "N0CALL", name;
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(name, "John");
    std::vector<MuxCall> calls = sam.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].registers.ax, base);
    EXPECT_EQ(calls[2].registers.ax, base + 1);
  }
}

TEST_F(CallsignLookupTest, IdentifiersAbove255CountAsNotInstalled) {
  // Two services watch for wrong fallbacks: one at 99h would be reached if a large value meant the
  // default, one at 00h if 256 were cut to its low byte.
  FakeMuxService sam99(muxDir, 0x99, samScript(0x9901, queryReply("N0CALL", 0, nameField("JOHN"))));
  FakeMuxService sam00(muxDir, 0x00, samScript(0x0001, queryReply("N0CALL", 0, nameField("JOHN"))));
  // 255.5 rounds to the even neighbour 256 and is refused after rounding. 1E30 would not fit an
  // integer, so it has to be refused before it is converted.
  for (const char* samapi : {"256", "255.5", "1000", "1E30"}) {
    SCOPED_TRACE(samapi);
    ::setenv("SAMAPI", samapi, 1);
    std::string callsign = "n0call", name = "unchanged";
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(callsign, "n0call");
    EXPECT_EQ(name, "unchanged");
  }
  EXPECT_TRUE(sam99.calls().empty());
  EXPECT_TRUE(sam00.calls().empty());
}

TEST_F(CallsignLookupTest, PresenceNeedsAnAxEndingIn01WithANonZeroHighByte) {
  struct Case {
    std::uint16_t checkAx;
    bool present;
  };
  // The high byte need not repeat the identifier: 1201h and 0101h also count as present. 0001h
  // fails for its zero high byte, 9900h and 99FFh for their low byte.
  const Case cases[] = {{0x9901, true},  {0x1201, true},  {0x9900, false},
                        {0x99FF, false}, {0x0001, false}, {0x0101, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checkAx);
    FakeMuxService sam(muxDir, 0x99,
                       samScript(c.checkAx, queryReply("N0CALL", 0, nameField("JOHN"))));
    std::string callsign = "n0call", name = "unchanged";
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(callsign, c.present ? "N0CALL" : "n0call");
    EXPECT_EQ(name, c.present ? "John" : "unchanged");
    // A service that is not present gets the check and nothing more.
    EXPECT_EQ(sam.calls().size(), c.present ? 3u : 1u);
  }
}

TEST_F(CallsignLookupTest, ReadsAndCapitalisesTheNameField) {
  struct Case {
    std::string field;  // bytes at offsets 70 to 81
    std::string want;
  };
  // Only a blank starts a new capital, so the letters after an apostrophe or a hyphen stay small.
  // Byte C9h lies outside ASCII and passes unchanged. Eleven letters and the 00h fill the field
  // exactly; twelve letters leave no room for the 00h and give no name.
  const Case cases[] = {
      {nameField("JOHN"), "John"},
      {nameField("MARY ANN"), "Mary Ann"},
      {nameField("O'BRIEN"), "O'brien"},
      {nameField("jean-luc"), "Jean-luc"},
      {nameField("ABCDEFGHIJK"), "Abcdefghijk"},
      {nameField(" BOB"), " Bob"},
      {nameField("\xC9MILE"), "\xC9mile"},
      {nameField(""), ""},
      {"ABCDEFGHIJKL", ""},        // twelve name bytes without 00h
      {std::string(12, ' '), ""},  // nothing written there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    FakeMuxService sam(muxDir, 0x99, samScript(0x9901, queryReply("N0CALL", 0, c.field)));
    // The old value shows that a lookup without a name empties `name` and does not leave it alone.
    std::string callsign = "N0CALL", name = "stale";
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(name, c.want);
  }
}

TEST_F(CallsignLookupTest, SearchesTheWholeUpperCasedReplyForTheCallsign) {
  struct Case {
    std::string callsign;
    std::string reply;
    std::string want;
  };
  // Offset 400 lies far behind the name field, so the callsign counts wherever it stands. An empty
  // callsign is found in any reply, and the name then depends on the 00h alone.
  const Case cases[] = {
      {"N0CALL", queryReply("n0call", 400, nameField("JOHN")), "John"},  // anywhere, any case
      {"N0CALL", queryReply("K9XYZ", 0, nameField("JOHN")), ""},         // absent: no name
      {"", queryReply("", 0, nameField("JOHN")), "John"},                // empty pattern found
      {"", queryReply("", 0, "ABCDEFGHIJKL"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callsign);
    FakeMuxService sam(muxDir, 0x99, samScript(0x9901, c.reply));
    std::string callsign = c.callsign, name = "stale";
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(name, c.want);
  }
}

TEST_F(CallsignLookupTest, AnAbsentServiceChangesNothing) {
  std::string callsign = "n0call", name = "unchanged";
  CallsignLookup(lookupClient, callsign, name);  // nothing listens in the directory
  EXPECT_EQ(callsign, "n0call");
  EXPECT_EQ(name, "unchanged");

  ::setenv("KESTRAIL_MUX_DIR", dir.file("missing").c_str(), 1);
  // A directory that does not exist has the same effect as one in which nobody listens.
  CallsignLookup(lookupClient, callsign, name);
  EXPECT_EQ(callsign, "n0call");
  EXPECT_EQ(name, "unchanged");
}

TEST_F(CallsignLookupTest, AServiceFailingDuringTheQueryLeavesTheNameEmpty) {
  MuxScript failsOnQuery = [](const MuxCall& call) -> std::optional<std::string> {
    // The check and the 03h call succeed, so the service counts as present before the query fails.
    // That is why the callsign still becomes upper case and the old name is removed.
    if (call.request.starts_with("\x04")) return std::string("broken");
    Registers answer = call.registers;
    if ((call.registers.ax & 0xFF) == 0) answer.ax = 0x9901;
    return muxAnswer(answer, "");
  };
  FakeMuxService sam(muxDir, 0x99, failsOnQuery);
  std::string callsign = "n0call", name = "stale";
  CallsignLookup(lookupClient, callsign, name);
  EXPECT_EQ(callsign, "N0CALL");
  EXPECT_EQ(name, "");
  // A broken answer is not silence: the run keeps asking, and nothing is told.
  EXPECT_FALSE(lookupClient.givenUp);
  EXPECT_TRUE(reports.empty());
}

TEST(CallsignLookupDeadline, IsTwoSecondsUnlessATestSetsItShort) {
  // The client keeps a reference to the diagnostics, so they must outlive it.
  testing::RecordingDiagnostics diagnostics;
  EXPECT_EQ(CallsignClient{diagnostics}.deadline, std::chrono::milliseconds(2000));
}

TEST_F(CallsignLookupTest, AServiceThatNeverAnswersIsGivenUpAtTheDeadline) {
  FakeMuxService silent(muxDir, 0x99, [](const MuxCall&) { return std::nullopt; });
  lookupClient.deadline = std::chrono::milliseconds(200);
  std::string callsign = "n0call", name = "unchanged";
  auto start = std::chrono::steady_clock::now();
  CallsignLookup(lookupClient, callsign, name);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(callsign, "n0call");
  EXPECT_EQ(name, "unchanged");
  // The lower bound lies 10 ms under the deadline, so a wait that ends slightly early by this
  // clock still passes.
  EXPECT_GE(took, std::chrono::milliseconds(190));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

TEST_F(CallsignLookupTest, AnUnansweredCallEndsTheLookupsOfTheRunWithOneLine) {
  struct Case {
    const char* what;
    MuxScript script;
    std::size_t wantCalls;               // the first lookup's, and no more after it
    std::string wantCallsign, wantName;  // after the first lookup
  };
  // The check is answered and the 03h call is not. The client gives up there and never sends the
  // query, hence 2 calls.
  MuxScript checkOnly = [](const MuxCall& call) -> std::optional<std::string> {
    if ((call.registers.ax & 0xFF) != 0) return std::nullopt;
    Registers answer = call.registers;
    answer.ax = 0x9901;
    return muxAnswer(answer, "");
  };
  // After an answered check the first lookup changes both strings: upper case for the callsign,
  // nothing for the name. With a silent service the check itself fails, and both stay.
  const Case cases[] = {
      {"silent", [](const MuxCall&) { return std::nullopt; }, 1, "n0call", "unchanged"},
      {"answering the installation check only", checkOnly, 2, "N0CALL", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMuxService sam(muxDir, 0x99, c.script);
    // The copy starts with givenUp still false, so each case is a run of its own. It refers to the
    // same diagnostics as the original, which is why the lines of both cases end up in `reports`.
    CallsignClient client = lookupClient;
    client.deadline = std::chrono::milliseconds(100);
    std::vector<std::string> names;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
      std::string callsign = "n0call", name = "unchanged";
      CallsignLookup(client, callsign, name);
      names.push_back(callsign + " " + name);
    }
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(95));
    EXPECT_LT(took, std::chrono::milliseconds(600));  // not 10 deadlines
    EXPECT_EQ(sam.calls().size(), c.wantCalls);
    EXPECT_EQ(names.front(), c.wantCallsign + " " + c.wantName);
    EXPECT_EQ(names.back(), "n0call unchanged");  // as without the service
    EXPECT_TRUE(client.givenUp);
  }
  // Two cases with ten lookups each leave two lines, one per client.
  EXPECT_EQ(reports, std::vector<std::string>(2,
                                              "kestrail: the callsign service did not answer "
                                              "within 0.1 seconds; replies of this run go out "
                                              "without names"));
}

TEST_F(CallsignLookupTest, AWritableOrForeignDirectoryIsNotTrusted) {
  // The service answers throughout; only the mode and owner of its directory change between cases,
  // so a missing name comes from the check of the directory.
  FakeMuxService sam(muxDir, 0x99, samScript(0x9901, queryReply("N0CALL", 0, nameField("JOHN"))));
  struct Case {
    mode_t mode;
    bool foreignOwner;
    bool trusted;
  };
  // Others may read the directory (0755), but a write bit for the group (0770) or for others
  // (0702) is enough to refuse it, and so is a foreign owner with mode 0700.
  const Case cases[] = {{0700, false, true},
                        {0755, false, true},
                        {0770, false, false},
                        {0702, false, false},
                        {0700, true, false}};
  passwd* nobody = ::getpwnam("nobody");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    if (c.foreignOwner && (::geteuid() != 0 || nobody == nullptr)) continue;
    ASSERT_EQ(::chmod(muxDir.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(muxDir.c_str(), c.foreignOwner ? nobody->pw_uid : ::geteuid(),
                      static_cast<gid_t>(-1)),
              0);
    std::string callsign = "n0call", name = "unchanged";
    // A refusal does not make the client give up, so one client can serve all the cases; the
    // directory is checked again on each lookup.
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(name, c.trusted ? "John" : "unchanged");
  }
  ::chown(muxDir.c_str(), ::geteuid(), static_cast<gid_t>(-1));
  ::chmod(muxDir.c_str(), 0700);
}

// A service process that binds the socket, takes on `uid` (when not -1), then listens and
// answers calls like the callsign database until it is killed. Returns once it listens.
pid_t forkService(const std::string& muxDir, uid_t uid) {
  // The pipe tells the parent when the child is listening; a lookup made earlier could find no
  // service.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  // A failed fork also comes this way: with no child holding the write end the read returns at
  // once, and the caller sees -1.
  if (pid != 0) {
    ::close(ready[1]);
    // The parent has closed its own write end first, so a child that exits early ends this read
    // with no byte instead of blocking it for ever.
    char byte;
    [[maybe_unused]] ssize_t n = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return pid;
  }
  // Binding comes before the change of user, because the new user could not create a socket in a
  // directory that is private to the old one.
  int listener = testing::bindMuxSocket(muxDir, 0x99);
  // The child leaves by _exit, which skips the exit handlers and buffered output it inherited from
  // the test process.
  if (listener < 0) ::_exit(1);
  // The peer credentials of a listening socket are those at listen() time.
  if (uid != static_cast<uid_t>(-1) && ::setuid(uid) != 0) ::_exit(1);
  if (::listen(listener, 8) != 0) ::_exit(1);
  [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
  MuxScript script = samScript(0x9901, queryReply("N0CALL", 0, nameField("JOHN")));
  while (true) {
    int client = ::accept(listener, nullptr, nullptr);
    // A failed accept is simply tried again; the loop has no end of its own and relies on the
    // kill.
    if (client < 0) continue;
    if (std::optional<MuxCall> call = testing::readMuxCall(client)) {
      // The result can be used unchecked because samScript returns an answer for every call.
      std::string answer = *script(*call);
      ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(client);
  }
}

TEST_F(CallsignLookupTest, APeerOfAnotherUserIsNotTrusted) {
  passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  struct Case {
    uid_t uid;
    std::string want;
  };
  // The first case keeps the user of the test and must get the name, which proves that the forked
  // service works; the second differs from it only in the user.
  const Case cases[] = {{static_cast<uid_t>(-1), "John"}, {nobody->pw_uid, "unchanged"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    ::unlink(multiplexSocketPath(muxDir, 0x99).c_str());
    // A killed service leaves its socket file behind, and bind fails on a path that exists, so the
    // file was removed just before.
    pid_t service = forkService(muxDir, c.uid);
    ASSERT_GT(service, 0);
    std::string callsign = "n0call", name = "unchanged";
    CallsignLookup(lookupClient, callsign, name);
    ::kill(service, SIGKILL);
    ::waitpid(service, nullptr, 0);
    EXPECT_EQ(name, c.want);
  }
}

// What each lookup counts as: answered by the service, failed without a line of its own, or
// neither (no service installed, or a failure already told).
TEST_F(CallsignLookupTest, EachLookupIsCountedAsAnsweredOrFailedUntold) {
  MuxScript brokenQuery = [](const MuxCall& call) -> std::optional<std::string> {
    if (call.request.starts_with("\x04")) return std::string("broken");
    Registers answer = call.registers;
    if ((call.registers.ax & 0xFF) == 0) answer.ax = 0x9901;
    return muxAnswer(answer, "");
  };
  struct Case {
    const char* what;
    std::optional<MuxScript> script;  // none: nobody listens
    LookupCounts want;                // after two lookups
  };
  // A service that does not know the callsign has still answered, so it counts. One that reports
  // itself absent and a missing socket count as neither, and a timeout does not count as failed
  // because it has a line of its own.
  const Case cases[] = {
      {"a service that answers",
       samScript(0x9901, queryReply("N0CALL", 0, nameField("JOHN"))),
       {2, 0}},
      {"a service without the callsign", samScript(0x9901, std::string(600, ' ')), {2, 0}},
      {"a query answered with a broken frame", brokenQuery, {0, 2}},
      {"a service that says it is not installed", samScript(0x9900, ""), {0, 0}},
      {"nobody listening", std::nullopt, {0, 0}},
      // Told once, and the run asks no more.
      {"a service that never answers", [](const MuxCall&) { return std::nullopt; }, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left empty when the case has no script, so that no socket exists; otherwise the service ends
    // with the iteration and frees the path for the next case.
    std::optional<FakeMuxService> sam;
    if (c.script) sam.emplace(muxDir, 0x99, *c.script);
    testing::RecordingDiagnostics told;
    // A new client per case starts both counts at 0 and has not given up.
    CallsignClient client(told);
    client.deadline = std::chrono::milliseconds(200);
    for (int i = 0; i < 2; ++i) {
      std::string callsign = "n0call", name;
      CallsignLookup(client, callsign, name);
    }
    EXPECT_EQ(client.lookups.answered, c.want.answered);
    EXPECT_EQ(client.lookups.failed, c.want.failed);
  }
}

TEST(CallsignLookupCounts, MostLookupsFailedIsSaidInOneLine) {
  struct Case {
    LookupCounts counts;
    std::string want;
  };
  // The text appears when twice the failures exceed the total: 1 answered and 2 failed give 4
  // against 3, while 1 and 1 give 2 against 2 and stay silent. No lookups at all give 0 against 0,
  // also silent.
  const Case cases[] = {
      {{0, 0}, ""},
      {{30, 0}, ""},
      {{1, 1}, ""},  // half is not most
      {{1, 2},
       "the callsign service failed 2 of 3 name lookups; those replies went out without names"},
      {{0, 30},
       "the callsign service failed 30 of 30 name lookups; those replies went out without "
       "names"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mostLookupsFailedText(c.counts), c.want)
        << c.counts.answered << "/" << c.counts.failed;
  }
}

}  // namespace
}  // namespace kestrail
