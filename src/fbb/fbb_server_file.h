#pragma once
// LinFBB's per-message server file (data/l_servNN.in) and the exchange form the inbound message
// reader expects. FBB writes the command line without the BID ("SP MSGXCH < N0CALL"), ends its
// own lines with LF while the body keeps its stored CR LF, and puts an empty line before "/EX".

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
};

// The exchange form of a server file: the command line gets a blank and "$" + BID after the
// callsign unless text already follows it, and every LF without a CR before it becomes CR LF.
// Nothing else changes: the body, its "<" lines, the empty line before "/EX" and a last line
// without a line end stay as they are. std::nullopt when the first line is no command line
// (no "<" followed by a callsign).
std::optional<ServerFileMessage> convertServerFile(std::string_view serverFile);

// The mailbox name that may serve as Kestrail's exchange base name: `serverName` upper-cased
// when it has 1 to 8 letters, digits, "-" or "_", otherwise "MSGXCH".
std::string exchangeBaseName(std::string_view serverName);

}  // namespace kestrail::fbb
