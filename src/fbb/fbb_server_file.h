#pragma once
// LinFBB's per-message server file (data/l_servNN.in) and the exchange form the inbound message
// reader expects. FBB writes the command line without the BID ("SP MSGXCH < N0CALL"), ends its
// own lines with LF while the body keeps its stored CR LF, and puts an empty line before "/EX".
//
// Two more differences from FBB's own export (tried on FBB 7.0.11):
// - A message entered on the BBS itself has no routing line; FBB's export puts its own first
//   ("R:... @:N0BBS.#REG.ST.USA.NA ..."), so the reader finds the BBS's own address there.
// - FBB keeps 60 characters of a subject. Of an imported subject of 80 or more characters it
//   moves characters 80 on into a first text line ahead of the routing lines (61 to 79 are
//   lost); of one of exactly 79 it leaves an empty line there.

#include <optional>
#include <string>
#include <string_view>

namespace kestrail::fbb {

struct ServerFileMessage {
  std::string exchangeText;  // the message in the exchange form
  std::string serverName;    // the addressee of the command line, as FBB wrote it ("MSGXCH")
  std::string senderCall;    // the callsign after "<"
  // The BID: after the first "$:" of the routing lines (the lines starting with "R:" right
  // after the subject line), up to a blank or the line end; "" when none holds one.
  std::string bid;
  bool subjectRejoined = false;  // the moved end of a long subject was put back on its line
  bool routingAdded = false;     // a routing line with the BBS's own address was put first
};

// The length to which FBB cuts the subjects it stores.
inline constexpr std::size_t kFbbSubjectLength = 60;

// The exchange form of a server file: the command line gets a blank and "$" + BID after the
// callsign unless text already follows it, and every LF without a CR before it becomes CR LF.
// When the subject has FBB's full 60 characters and the line after it is followed by a routing
// line, that line is FBB's moved end of the subject: it joins the subject after one blank (an
// empty one is dropped). When then no routing line follows the subject and `bbsAddress` (FBB's
// own hierarchical address, the `callsign` of fbb.conf) is given, "R:@:" + bbsAddress is put
// first, as FBB's export would. Nothing else changes: the body, its "<" lines, the empty line
// before "/EX" and a last line without a line end stay as they are. std::nullopt when the first
// line is no command line (no "<" followed by a callsign).
std::optional<ServerFileMessage> convertServerFile(std::string_view serverFile,
                                                   std::string_view bbsAddress = {});

// The mailbox name that may serve as Kestrail's exchange base name: `serverName` upper-cased
// when it has 1 to 8 letters, digits, "-" or "_", otherwise "MSGXCH".
std::string exchangeBaseName(std::string_view serverName);

}  // namespace kestrail::fbb
