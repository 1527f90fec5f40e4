#include "run/activity_log.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "run/request_message.h"

namespace kestrail {

std::string logEntryLine(std::string_view date, std::string_view time,
                         std::string_view senderAddress, std::string_view subject,
                         std::string_view status) {
  std::string line(date);
  line += " ";
  line += time;
  line += "  ";
  line += outputSafe(senderAddress);
  line += " ";
  line += outputSafe(subject);
  line += " ** ";
  line += status;
  line += " **";
  return line;
}

std::string startLine(std::string_view bannerText, long long freeMemory) {
  return leftPart("SRV>:" + std::string(bannerText) + " processing begun, Mem =" +
                      wholeNumberText(freeMemory) + std::string(25, ' '),
                  80);
}

std::string endLine(std::string_view bannerText, long long freeMemory) {
  return leftPart("SRV>:" + std::string(bannerText) + " processing ended, Mem =" +
                      wholeNumberText(freeMemory) + std::string(28, ' '),
                  80);
}

void createLog(const RunConfig& config) {
  TextWriter log(config.logPath, WriteMode::create);
  log.writeLine("SP " + config.bbsCall + " < " + config.replyFromCall);
  log.writeLine("KESTRAIL log >" + dateText() + " " + timeText());
  log.writeLine("");
  log.close();
}

void appendLogEntry(const RunConfig& config, std::string_view logLine) {
  TextWriter log(config.logPath, WriteMode::append);
  log.writeLine(logLine);
  log.writeLine(kSeparatorLine);
  log.close();
}

}  // namespace kestrail
