#include "run/activity_log.h"

#include "core/request_message.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace kestrail {

std::string logEntryLine(std::string_view date, std::string_view time,
                         std::string_view senderAddress, std::string_view subject,
                         std::string_view status) {
  // Sized once: the subject may be very long, and this line lives on as the request's logLine.
  // The texts between the fields: " ", "  ", " ", " ** " and " **".
  constexpr std::size_t kSeparators = 1 + 2 + 1 + 4 + 3;
  std::string line;
  line.reserve(date.size() + time.size() + senderAddress.size() + subject.size() + status.size() +
               kSeparators);
  line += date;
  line += " ";
  line += time;
  line += "  ";
  appendOutputSafe(line, senderAddress);
  line += " ";
  appendOutputSafe(line, subject);
  line += " ** ";
  line += status;
  line += " **";
  return line;
}

namespace {

std::string statusLine(std::string_view bannerText, std::string_view event, long long freeMemory,
                       std::size_t blanks) {
  return leftPart("SRV>:" + std::string(bannerText) + " processing " + std::string(event) +
                      ", Mem =" + wholeNumberText(freeMemory) + std::string(blanks, ' '),
                  80);
}

}  // namespace

std::string startLine(std::string_view bannerText, long long freeMemory) {
  return statusLine(bannerText, "begun", freeMemory, 25);
}

std::string endLine(std::string_view bannerText, long long freeMemory) {
  return statusLine(bannerText, "ended", freeMemory, 28);
}

std::string activityLogName(const RunConfig& config) { return config.homeDir + "KESTRAIL.LOG"; }

std::string activityLogWorkName(const RunConfig& config) { return config.homeDir + "KESTRAIL.TMP"; }

void createLog(FileSystem& files, const RunConfig& config) {
  // Written aside and put in place whole, so a log never lacks its header.
  const std::string workName = activityLogWorkName(config);
  files.refuseLink(workName);
  TextWriter log(files, workName, WriteMode::create);
  log.writeLine("SP " + config.bbsCall + " < " + config.replyFromCall);
  log.writeLine("KESTRAIL log >" + dateText(files.clock()) + " " + timeText(files.clock()));
  log.writeLine("");
  log.close();
  files.replaceFile(workName, config.logPath);
}

void appendLogEntry(FileSystem& files, const RunConfig& config, std::string_view logLine,
                    RunJournal& journal) {
  TextWriter log(files, config.logPath, WriteMode::append);
  journal.replyFileOpened(config.logPath, log.lengthAtOpen());
  log.writeLine(logLine);
  log.writeLine(kSeparatorLine);
  // The journal makes it durable with its group before it counts the request.
  journal.replyFileClosed(config.logPath, log.length());
  log.close();
}

}  // namespace kestrail
