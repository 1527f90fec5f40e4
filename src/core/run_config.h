#pragma once
// The settings of one run, filled once by start-up and read-only afterwards.

#include <string>

#include "platform/numbers.h"

namespace kestrail {

struct RunConfig {
  std::string baseName = "MSGXCH";  // also the server's mailbox name on the BBS
  std::string outboundName = "MSGXCH.OUT";
  std::string inboundName = "MSGXCH.IN";
  std::string batchName;      // the file the run reads: the claimed batch, or the inbound file
  std::string bbsCall;        // setting 1
  std::string replyFromCall;  // setting 2
  std::string filesDir;       // setting 3, a prefix joined to names as it stands
  std::string homeDir;        // setting 4, a prefix joined to names as it stands
  Real defaultFileSizeLimit = 1500;  // setting 5
  Real defaultSplitSize = 0;         // setting 6
  std::string logPath;               // homeDir + "KESTRAIL.LOG"
  std::string bannerText = "Kestrail V2.13A";
  std::string crlf = "\r\n";
  int savedCursorRow = 1;
  int savedCursorColumn = 1;
};

}  // namespace kestrail
