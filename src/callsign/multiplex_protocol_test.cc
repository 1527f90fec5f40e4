// The multiplex socket protocol seen from outside: a minimal client that speaks it byte by byte
// to a real samd, a minimal server that records the exact bytes kestrail's lookup sends, and a
// batch run of kestrail beside samd. Every frame here is built and taken apart by hand, so the
// tests do not share the project's own encoding.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "callsign/callsign_lookup.h"
#include "testing/callsign_test_support.h"
#include "testing/samd_process.h"
#include "testing/test_dir.h"

namespace kestrail {
namespace {

using testing::crlfLines;
using testing::runKestrail;
using testing::SamdProcess;
using testing::TestDir;

// --- hand-built wire bytes ---

std::string le16(unsigned value) {
  // Low byte first: 9901h becomes 01h 99h. Bits above the sixteenth are dropped.
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(std::uint32_t value) {
  std::string bytes;
  // Emits the lowest eight bits first, so 600 = 258h becomes 58h 02h 00h 00h.
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

unsigned readLe16(const std::string& bytes, std::size_t at) {
  // The casts to unsigned char keep a byte such as 99h from being sign-extended into the high
  // half.
  return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

std::uint32_t readLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // The test decrements i after comparing, so the body sees 3, 2, 1, 0 and the unsigned index is
  // not used after it wraps.
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// "KMX1", AX and nine zero registers, the request and the reply buffer with their lengths.
std::string callFrame(unsigned ax, const std::string& request, const std::string& replyBuffer) {
  // Magic 4, AX 2 and nine registers of 2 bytes make 24, so the request length lies at offset 24
  // and the request at 28. With both strings empty the frame is 32 bytes.
  std::string frame = "KMX1" + le16(ax) + std::string(18, '\0');
  frame += le32(static_cast<std::uint32_t>(request.size())) + request;
  frame += le32(static_cast<std::uint32_t>(replyBuffer.size())) + replyBuffer;
  return frame;
}

// "KMX1", AX and nine zero registers, m and the m bytes.
std::string answerFrame(unsigned ax, const std::string& bytes) {
  return "KMX1" + le16(ax) + std::string(18, '\0') +
         le32(static_cast<std::uint32_t>(bytes.size())) + bytes;
}

// The length is given because the literal holds zero bytes; without it the string would end after
// 04h.
const std::string kQueryHead("\x04\0\0\0\0\x3F", 6);

std::string queryRequest(const std::string& callsign) {
  // A six-letter callsign gives 6 + 6 + 500 + 1 = 513 bytes, the size the frames below are cut by.
  return kQueryHead + callsign + std::string(500, ' ') + '\0';
}

// 600 blanks holding `callsign` at 0 and `name` + 00h at offset 70.
std::string queryReply(const std::string& callsign, const std::string& name) {
  std::string reply(600, ' ');
  reply.replace(0, callsign.size(), callsign);
  // Replaces exactly as many characters as it inserts, so the reply stays 600 long. TAMSIN fills
  // 70 to 75 and its 00h stands at 76.
  reply.replace(70, name.size() + 1, name + '\0');
  return reply;
}

bool connectTo(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Sends `bytes` on a new connection, ends the sending side and returns everything the peer
// sends before it closes (within a few seconds); std::nullopt when nobody listens.
std::optional<std::string> callService(const std::string& path, const std::string& bytes) {
  // The sending side is shut down before reading, so a service still waiting for the rest of a
  // cut-off call sees the end of input instead. An empty string therefore means connected but
  // unanswered, which callers must tell apart from std::nullopt.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !connectTo(fd, path)) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  // Bounds each blocking send and receive to four seconds, so a service that hangs makes a test
  // fail rather than stall.
  timeval limit{4, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A failed send is not an error here: the service may give up on a malformed call and close
    // before it has read everything. Whatever it answered is still collected below.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char chunk[4096];
  // Ends on 0, when the peer has closed, and on -1, a timeout or error; in both cases the bytes
  // received so far are returned.
  for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Keeps the length field m apart from the bytes that really arrived, so that the two can be
// compared. Of the ten registers just AX is kept.
struct ParsedAnswer {
  unsigned ax = 0;
  std::uint32_t m = 0;
  std::string bytes;
};

// Takes a whole answer apart; std::nullopt (with a test failure) when it is not well formed.
std::optional<ParsedAnswer> parseAnswer(const std::optional<std::string>& answer) {
  if (!answer) {
    ADD_FAILURE() << "no connection";
    return std::nullopt;
  }
  // 28 bytes are the fixed start: magic, 20 register bytes and the length. Testing the size first
  // keeps the fixed offsets below within the string.
  if (answer->size() < 28 || answer->substr(0, 4) != "KMX1") {
    ADD_FAILURE() << "malformed answer of " << answer->size() << " bytes";
    return std::nullopt;
  }
  ParsedAnswer parsed{readLe16(*answer, 4), readLe32(*answer, 24), answer->substr(28)};
  // A mismatch marks the test as failed but still hands back the parsed answer, so the caller's
  // own checks run too.
  EXPECT_EQ(parsed.bytes.size(), parsed.m) << "m must count exactly the bytes that follow";
  return parsed;
}

// --- a real samd ---

const std::string kEnDat =
    "EN|3900101|||KC9TVQ|L|L09000101|PELLWORTH, ODALYS R|Odalys|R|Pellworth|||||"
    "12 Invented Rd|Springvale|ZZ|00000|||000|0009000101|I|||||\r\n"
    "EN|3900102|||WB6QXZ|L|L09000102|STRANDQUIST, BARTHOLOMEW J|Bartholomew Jonah|J|"
    "Strandquist|||||9 Made Up Ln|Nowhere|ZZ|00000|||000|0009000102|I|||||\r\n"
    "EN|3900103|||AE4ZZK|L|L09000103|MAC DUFF, MARY ANN|Mary Ann||Mac Duff|||||"
    "1 Fictional Way|Elsewhere|ZZ|00000|||000|0009000103|I|||||\r\n";

// Covers a full-line comment, an empty line, lower-case entries, runs of blanks and a name longer
// than 11 letters. K7HIDE stands in a comment alone, so a query for it must find nothing.
const std::string kPlainList =
    "# our own invented callbook\n"
    "KD9XQW  Tamsin\n"
    "# K7HIDE Hidden\n"
    "\n"
    "n2lowq   o'brien\n"
    "K1CUTS Christopherson\n";

// Each test gets a fresh directory with one callbook of either format. SetUp merely names the
// socket directory; a test starts its own samd with arguments(), which puts the options before the
// two callbook paths.
class CallsignProtocolSamd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("EN.dat", kEnDat);
    dir.write("friends.txt", kPlainList);
    muxDir = dir.file("mux");
  }
  std::vector<std::string> arguments(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> all{"--dir", muxDir};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back(dir.file("EN.dat"));
    all.push_back(dir.file("friends.txt"));
    return all;
  }

  TestDir dir;
  std::string muxDir;
};

TEST_F(CallsignProtocolSamd, AnswersTheInstallationCheckWithItsIdentifierAndLow01h) {
  struct Case {
    std::vector<std::string> options;
    std::string socketName;
    unsigned checkAx, wantAx;
  };
  // The option is decimal and the socket name hexadecimal: 100 is 64h, 10 is 0Ah with its leading
  // zero, 200 is C8h. Without the option the identifier is 99h. AL goes out as 00h and must come
  // back as 01h.
  const Case cases[] = {
      {{"--id", "100"}, "mux-64.sock", 0x6400, 0x6401},
      {{}, "mux-99.sock", 0x9900, 0x9901},
      {{"--id", "10"}, "mux-0A.sock", 0x0A00, 0x0A01},
      {{"--id", "200"}, "mux-C8.sock", 0xC800, 0xC801},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.socketName);
    std::string path = muxDir + "/" + c.socketName;
    SamdProcess samd(arguments(c.options), dir.file("samd.log"), path);
    std::optional<ParsedAnswer> answer =
        parseAnswer(callService(path, callFrame(c.checkAx, "", "")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ax, c.wantAx);
    // The call offered an empty reply buffer, so the one permitted length is 0.
    EXPECT_EQ(answer->m, 0u);
    EXPECT_EQ(samd.stop(), 0);
  }
}

TEST_F(CallsignProtocolSamd, AnswersQueriesFromBothCallbookFormats) {
  std::string path = muxDir + "/mux-99.sock";
  SamdProcess samd(arguments(), dir.file("samd.log"), path);

  std::optional<ParsedAnswer> hello =
      parseAnswer(callService(path, callFrame(0x9901, "\x03", std::string(100, ' '))));
  ASSERT_TRUE(hello);
  EXPECT_GT(hello->m, 0u) << "a short identification text";
  EXPECT_LE(hello->m, 100u);

  struct Case {
    std::string callsign;
    std::optional<std::string> name;  // std::nullopt: not in the callbooks
  };
  // The expected names are upper-case and cut to 11 characters: "Bartholomew Jonah" gives
  // BARTHOLOMEW and "Christopherson" gives CHRISTOPHER, while "Mary Ann" keeps its blank.
  const Case cases[] = {
      {"KC9TVQ", "ODALYS"},       // EN.dat: field 5 the call sign, field 9 the first name
      {"WB6QXZ", "BARTHOLOMEW"},  // at most 11 characters
      {"AE4ZZK", "MARY ANN"},
      {"KD9XQW", "TAMSIN"},  // plain list
      {"N2LOWQ", "O'BRIEN"},
      {"K1CUTS", "CHRISTOPHER"},
      {"K7HIDE", std::nullopt},  // only in a comment
      {"W9NONE", std::nullopt},
      {"PELLWORTH", std::nullopt},  // a field of an EN record that is not the call sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callsign);
    std::optional<ParsedAnswer> answer = parseAnswer(
        callService(path, callFrame(0x9901, queryRequest(c.callsign), std::string(600, ' '))));
    ASSERT_TRUE(answer);
    EXPECT_LE(answer->m, 600u);
    // The call sent 600 blanks, so bytes beyond m remain blanks for the caller. The minimum keeps
    // the subtraction from wrapping when m is above 600, since the expectation before it does not
    // stop the test.
    std::string reply = answer->bytes + std::string(600 - std::min<std::size_t>(answer->m, 600),
                                                    ' ');  // what the caller's buffer then holds
    if (!c.name) {
      EXPECT_EQ(reply.find(c.callsign), std::string::npos);
      continue;
    }
    EXPECT_NE(reply.find(c.callsign), std::string::npos);
    // Comparing the 00h as well proves that the name ends there: BARTHOLOMEW takes 70 to 80 and
    // the 00h stands at 81.
    EXPECT_EQ(reply.substr(70, c.name->size() + 1), *c.name + '\0');
  }
  EXPECT_EQ(samd.stop(), 0);
}

TEST_F(CallsignProtocolSamd, NeverAnswersMoreThanTheReplyBuffer) {
  std::string path = muxDir + "/mux-99.sock";
  SamdProcess samd(arguments(), dir.file("samd.log"), path);
  std::optional<ParsedAnswer> full = parseAnswer(
      callService(path, callFrame(0x9901, queryRequest("KC9TVQ"), std::string(600, ' '))));
  ASSERT_TRUE(full);
  // ODALYS and its 00h take offsets 70 to 76, hence 77 bytes. A shorter reference could not serve
  // the buffer lengths below, which go up to 76.
  ASSERT_GE(full->m, 77u) << "the record reaches into the name field";

  struct Case {
    std::string request;
    std::size_t replyLength;
  };
  // The lengths sit on edges of the record: 0 leaves no room at all, 70 ends just before the name
  // and 76 cuts off its 00h. The unknown callsign and the 03h request must respect a small buffer
  // too.
  const Case cases[] = {
      {queryRequest("KC9TVQ"), 0},
      {queryRequest("KC9TVQ"), 1},
      {queryRequest("KC9TVQ"), 6},
      {queryRequest("KC9TVQ"), 70},
      {queryRequest("KC9TVQ"), 76},
      {queryRequest("W9NONE"), 3},
      {"\x03", 0},
      {"\x03", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request.size()) + " " + std::to_string(c.replyLength));
    std::optional<ParsedAnswer> answer = parseAnswer(
        callService(path, callFrame(0x9901, c.request, std::string(c.replyLength, '-'))));
    ASSERT_TRUE(answer);
    EXPECT_LE(answer->m, c.replyLength);
    if (c.request == queryRequest("KC9TVQ")) {
      // A short buffer may cut the record but not change it, so what arrives must be a prefix of
      // the full answer.
      EXPECT_EQ(answer->bytes, full->bytes.substr(0, answer->m));
    }
  }
  EXPECT_EQ(samd.stop(), 0);
}

TEST_F(CallsignProtocolSamd, AMalformedCallDoesNotStopTheService) {
  std::string path = muxDir + "/mux-99.sock";
  SamdProcess samd(arguments(), dir.file("samd.log"), path);
  // The whole frame is 28 + 513 + 4 + 600 = 1145 bytes; the cases below cut it inside or at the
  // edge of one field after another.
  const std::string good = callFrame(0x9901, queryRequest("KD9XQW"), std::string(600, ' '));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // 13 bytes end in the middle of the fifth register, 26 halfway through the request length, and
  // 541 right after the request. The huge lengths announce bytes that do not follow, so a service
  // that reserved or awaited them all would be caught.
  const Case cases[] = {
      {"nothing", ""},
      {"wrong magic", "KMX2" + good.substr(4)},
      {"lower-case magic", "kmx1" + good.substr(4)},
      {"magic only", "KMX1"},
      {"registers cut short", good.substr(0, 13)},
      {"request length cut short", good.substr(0, 26)},
      {"request shorter than its length", good.substr(0, 28 + 100)},
      {"reply length missing", good.substr(0, 28 + 513)},
      {"reply buffer shorter than its length", good.substr(0, good.size() - 1)},
      {"huge request length", "KMX1" + le16(0x9901) + std::string(18, '\0') + le32(0xFFFFFFFF)},
      {"huge reply length",
       "KMX1" + le16(0x9901) + std::string(18, '\0') + le32(1) + "\x03" + le32(0xFFFFFFF0)},
      {"noise", std::string(5000, '\xA5')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> answer = callService(path, c.bytes);
    // The content of the answer is left open; what counts is that the connection was accepted.
    ASSERT_TRUE(answer) << "the service went away";
    // A correct call after each bad one shows that the service still works, and so which case
    // broke it.
    std::optional<ParsedAnswer> next = parseAnswer(callService(path, callFrame(0x9900, "", "")));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ax, 0x9901u);
  }
  std::optional<ParsedAnswer> query = parseAnswer(callService(path, good));
  ASSERT_TRUE(query);
  EXPECT_EQ(query->bytes.substr(70, 7), std::string("TAMSIN") + '\0');
  EXPECT_EQ(samd.stop(), 0);
}

// --- kestrail's lookup against a minimal server ---

// Listens on `path`, reads each call by its own length fields and answers it with what the
// script returns for the call's index and raw bytes (nothing: close without an answer).
class RawMuxServer {
 public:
  using Script = std::function<std::string(std::size_t index, const std::string& call)>;

  // The socket is bound and listening before the constructor returns, so a client may connect at
  // once and waits in the backlog until the thread accepts it. If setup fails no thread is
  // started, and the destructor relies on that.
  RawMuxServer(const std::string& path, Script script) : path_(path), script_(std::move(script)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe(stop_) != 0) {
      ADD_FAILURE() << "cannot serve " << path;
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~RawMuxServer() {
    if (thread_.joinable()) {
      // The thread sleeps in poll without a timeout, so a byte in the pipe is what wakes it. It
      // must be joined before the descriptors it uses are closed; removing the path afterwards
      // lets the next server bind the same name.
      [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    ::unlink(path_.c_str());
  }
  // A copy would close the same descriptors twice, and the thread holds a pointer to this very
  // object.
  RawMuxServer(const RawMuxServer&) = delete;
  RawMuxServer& operator=(const RawMuxServer&) = delete;

  // The raw calls received so far; read after the lookup has returned.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  void serve() {
    while (true) {
      pollfd watched[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // Looked at between calls, so a client already accepted is served to its end before the
      // thread stops.
      if (::poll(watched, 2, -1) <= 0 || (watched[1].revents & POLLIN)) return;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string call;
      // The first 28 bytes carry the request length at offset 24, which tells how far to read
      // next. Each step runs if the one before it succeeded, so no length is read from bytes that
      // have not arrived.
      bool whole = readUpTo(client, 28, call) && readUpTo(client, 28 + readLe32(call, 24), call);
      // Offset of the reply length, directly after the request: 28 for an installation check, 541
      // for a query with a six-letter callsign.
      std::size_t replyAt = call.size();
      whole = whole && readUpTo(client, replyAt + 4, call) &&
              readUpTo(client, replyAt + 4 + readLe32(call, replyAt), call);
      if (whole) {
        // Recorded before the answer goes out, so a client that has its answer finds the call in
        // calls(). An incomplete call is neither recorded nor answered.
        calls_.push_back(call);
        std::string answer = script_(calls_.size() - 1, call);
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }
  // `size` is the total that `into` shall reach, not a count to add. It takes no byte beyond that,
  // so the next field stays in the socket for the next step.
  static bool readUpTo(int fd, std::size_t size, std::string& into) {
    char chunk[4096];
    while (into.size() < size) {
      ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, size - into.size()), 0);
      if (n <= 0) return false;
      into.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string path_;
  Script script_;
  int listener_ = -1;
  // serve() polls the first end and the destructor writes to the second; -1 marks an end that was
  // not opened.
  int stop_[2] = {-1, -1};
  std::vector<std::string> calls_;
  std::thread thread_;
};

// Answers like a callsign database for identifier AH = `id`: present, a short text to 03h and
// the record of `callsign` with `name` to 04h.
RawMuxServer::Script samLike(unsigned id, std::string callsign, std::string name) {
  // Captures by value, because the script outlives the parameters of this function.
  return [=](std::size_t, const std::string& call) {
    // Must come before the look at offset 28: an installation check has no request, so that byte
    // already belongs to its reply length.
    if ((readLe16(call, 4) & 0xFF) == 0) return answerFrame(id << 8 | 0x01, "");
    if (call[28] == '\x03') return answerFrame(id << 8 | 0x01, "RAW");
    // 82 bytes reach from the callsign past offset 70 with room for 11 letters and the 00h. The
    // answer is shorter than the 600 offered, so the lookup must cope with a partly replaced
    // buffer.
    return answerFrame(id << 8 | 0x01, queryReply(callsign, name).substr(0, 82));
  };
}

using CallsignProtocolClient = testing::PrivateMuxDirTest;

TEST_F(CallsignProtocolClient, SendsTheExactBytesOfTheThreeCalls) {
  RawMuxServer server(muxDir + "/mux-99.sock", samLike(0x99, "KD9XQW", "TAMSIN"));
  std::string callsign = "kd9xqw", name;
  CallsignLookup(lookupClient, callsign, name);
  EXPECT_EQ(callsign, "KD9XQW");
  EXPECT_EQ(name, "Tamsin");

  const std::vector<std::string>& calls = server.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Compared at offset 18, the FLAGS word: AX lies at 4, BX to BP at 6 to 13, SI at 14 and DI at
  // 16. SI, DI, DS and ES are left out of the comparisons.
  const std::string zeroWord("\0\0", 2);
  // Installation check: AX = 9900h, BX CX DX BP zero, FLAGS zero, both lengths 0.
  const std::string& check = calls[0];
  ASSERT_EQ(check.size(), 32u);
  EXPECT_EQ(check.substr(0, 4), "KMX1");
  EXPECT_EQ(check.substr(4, 2), std::string("\x00\x99", 2));
  EXPECT_EQ(check.substr(6, 8), std::string(8, '\0'));
  EXPECT_EQ(check.substr(18, 2), zeroWord);
  EXPECT_EQ(check.substr(24, 8), std::string(8, '\0'));

  // Preliminary request: AX = 9901h, the single byte 03h, 100 blanks.
  const std::string& preliminary = calls[1];
  EXPECT_EQ(preliminary.substr(0, 6), std::string("KMX1\x01\x99", 6));
  EXPECT_EQ(preliminary.substr(6, 8), std::string(8, '\0'));
  EXPECT_EQ(preliminary.substr(18, 2), zeroWord);
  EXPECT_EQ(preliminary.substr(24), std::string("\x01\0\0\0\x03", 5) +
                                        std::string("\x64\0\0\0", 4) + std::string(100, ' '));

  // Query: AX = 9901h, 04h 00h 00h 00h 00h 3Fh, the upper-cased callsign, 500 blanks, 00h
  // (513 = 201h bytes), then 600 = 258h blanks.
  const std::string& query = calls[2];
  EXPECT_EQ(query.substr(0, 6), std::string("KMX1\x01\x99", 6));
  EXPECT_EQ(query.substr(6, 8), std::string(8, '\0'));
  EXPECT_EQ(query.substr(18, 2), zeroWord);
  EXPECT_EQ(query.substr(24), std::string("\x01\x02\0\0", 4) + std::string("\x04\0\0\0\0\x3F", 6) +
                                  "KD9XQW" + std::string(500, ' ') + '\0' +
                                  std::string("\x58\x02\0\0", 4) + std::string(600, ' '));
}

TEST_F(CallsignProtocolClient, AFaultyAnswerLeavesRegistersAndBufferAsTheyWere) {
  const std::string record = queryReply("KD9XQW", "TAMSIN");
  const std::string goodCheck = answerFrame(0x9901, "");
  const std::string goodQuery = answerFrame(0x9901, record.substr(0, 82));
  // The outcome depends on the stage. A bad installation check leaves callsign and name untouched,
  // a bad answer to 03h does no harm, and a bad query answer leaves the callsign upper-cased and
  // the name empty.
  struct Case {
    const char* what;
    std::size_t faultyCall;  // 0 the installation check, 1 the 03h request, 2 the query
    std::string answer;
    std::string wantCallsign, wantName;
  };
  // The limits are tried on both sides: 600 bytes fill the query buffer and are accepted, 601 are
  // refused. The check offers no buffer, so one byte is already too many, as are 101 for the 100
  // blanks of the 03h request.
  const Case cases[] = {
      {"check answered well", 0, goodCheck, "KD9XQW", "Tamsin"},
      {"check: wrong magic", 0, "KMX2" + goodCheck.substr(4), "kd9xqw", "(before)"},
      {"check: m above the empty buffer", 0, answerFrame(0x9901, "X"), "kd9xqw", "(before)"},
      {"check: registers cut short", 0, goodCheck.substr(0, 12), "kd9xqw", "(before)"},
      {"check: length cut short", 0, goodCheck.substr(0, 26), "kd9xqw", "(before)"},
      {"03h: m above the buffer", 1, answerFrame(0x9901, std::string(101, 'X')), "KD9XQW",
       "Tamsin"},
      {"query filling the whole buffer", 2, answerFrame(0x9901, record), "KD9XQW", "Tamsin"},
      {"query: m above the buffer", 2, answerFrame(0x9901, record + ' '), "KD9XQW", ""},
      {"query: wrong magic", 2, "KMX0" + goodQuery.substr(4), "KD9XQW", ""},
      {"query: bytes cut short", 2, goodQuery.substr(0, goodQuery.size() - 1), "KD9XQW", ""},
      {"query: no answer", 2, "", "KD9XQW", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawMuxServer::Script good = samLike(0x99, "KD9XQW", "TAMSIN");
    // The script refers to `good` and `c`, which outlive the server: it is declared after them, so
    // its thread is joined first. Each round binds the same path anew.
    RawMuxServer server(muxDir + "/mux-99.sock", [&](std::size_t index, const std::string& call) {
      return index == c.faultyCall ? c.answer : good(index, call);
    });
    // The preset name tells a lookup that left it alone from one that cleared it.
    std::string callsign = "kd9xqw", name = "(before)";
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(callsign, c.wantCallsign);
    EXPECT_EQ(name, c.wantName);
  }
}

TEST_F(CallsignProtocolClient, SamapiNamesTheSocket) {
  struct Case {
    const char* samapi;
    const char* socketName;
    unsigned base;
  };
  // 100 and &H64 name the same identifier in decimal and hexadecimal, and an empty value falls
  // back to 99h.
  const Case cases[] = {
      {"100", "mux-64.sock", 0x6400},
      {"&H64", "mux-64.sock", 0x6400},
      {"10", "mux-0A.sock", 0x0A00},
      {"", "mux-99.sock", 0x9900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samapi);
    ::setenv("SAMAPI", c.samapi, 1);
    // This is the one socket served in the private directory, so finding the name shows that the
    // lookup chose the right path.
    RawMuxServer server(muxDir + "/" + c.socketName, samLike(c.base >> 8, "KD9XQW", "TAMSIN"));
    std::string callsign = "KD9XQW", name;
    CallsignLookup(lookupClient, callsign, name);
    EXPECT_EQ(name, "Tamsin");
    // Stops the test unless all three calls arrived, since the lines below index into them.
    ASSERT_EQ(server.calls().size(), 3u);
    EXPECT_EQ(server.calls()[0].substr(4, 2), le16(c.base));
    EXPECT_EQ(server.calls()[2].substr(4, 2), le16(c.base + 1));
  }
}

// --- the batch beside samd ---

TEST(CallsignProtocolEndToEnd, AnEnDatCallbookGreetsALowerCaseRequesterInUpperCase) {
  TestDir service, bbs;
  service.write("EN.dat", kEnDat);
  std::string muxDir = service.file("mux");
  // The identifier 100 must match the SAMAPI value given to kestrail below; both lead to
  // mux-64.sock.
  SamdProcess samd({"--id", "100", "--dir", muxDir, service.file("EN.dat")},
                   service.file("samd.log"), muxDir + "/mux-64.sock");

  bbs.write("KESTRAIL.CFG", crlfLines({"N0BBS", "N0SRV", "FILES\\", "HOME\\", "32000", "5000"}));
  bbs.write("HOME/KESTRAIL.REP", crlfLines({"Kestrail answers requests."}));
  // Two lower-case requesters: the first is in the callbook and its message has an R: line, which
  // supplies the address expected after the @; the second has neither.
  bbs.write("MSGXCH.IN", crlfLines({"SP MSGXCH < kc9tvq $BID", "info",
                                    "R:261221/1400Z @:N0BBS.#REG.ST.USA.NA #:1", "Hi", "/EX",
                                    "SP MSGXCH < w9none $BID", "info", "Hi", "/EX"}));
  testing::RunResult run = runKestrail(bbs, {}, {{"KESTRAIL_MUX_DIR", muxDir}, {"SAMAPI", "100"}});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(samd.stop(), 0);

  std::string out = bbs.read("MSGXCH.OUT");
  std::size_t first = out.find("SP KC9TVQ@N0BBS.#REG.ST.USA.NA < N0SRV\r\n");
  std::size_t second = out.find("SP W9NONE < N0SRV\r\n");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  // The order matters for the slice below, whose length is second - first and would wrap if the
  // replies were swapped.
  ASSERT_LT(first, second);
  EXPECT_NE(out.substr(first, second - first)
                .find("Hello Odalys, here is the information you requested\r\n"),
            std::string::npos)
      << out;
  // Searching from the second reply on leaves out the greeting that the first one rightly has.
  EXPECT_EQ(out.find("Hello", second), std::string::npos) << "no name for an unknown call";
  EXPECT_EQ(out.find("kc9tvq"), std::string::npos);

  std::string log = bbs.read("HOME/KESTRAIL.LOG");
  EXPECT_NE(log.find("KC9TVQ@N0BBS.#REG.ST.USA.NA"), std::string::npos) << log;
  EXPECT_NE(log.find("W9NONE"), std::string::npos) << log;
  // The log must show the upper-cased callsign as well, not the form in which the request came.
  EXPECT_EQ(log.find("kc9tvq"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrail
