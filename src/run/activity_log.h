#pragma once
// ActivityLog: KESTRAIL.LOG in the home directory, in the form of a personal message to the
// BBS, with one entry per answered request.

#include <string>
#include <string_view>

#include "core/run_config.h"
#include "core/run_journal.h"
#include "core/separator_line.h"

namespace kestrail {

inline constexpr std::string_view kLowMemoryLogLine =
    "*** Kestrail aborted, not enough memory available try re-booting system";

// date + " " + time + "  " + address + " " + subject + " ** " + status + " **". The address
// and subject come from strangers and are made safe for the file.
std::string logEntryLine(std::string_view date, std::string_view time,
                         std::string_view senderAddress, std::string_view subject,
                         std::string_view status);

// The status lines of row 24: "SRV>:" + bannerText + " processing begun, Mem =" + the free
// memory + 25 blanks (the end line: " processing ended, Mem =" + 28 blanks), cut to 80.
std::string startLine(std::string_view bannerText, long long freeMemory);
std::string endLine(std::string_view bannerText, long long freeMemory);

// homeDir + "KESTRAIL.LOG", and the work file it is created through (homeDir + "KESTRAIL.TMP").
std::string activityLogName(const RunConfig& config);
std::string activityLogWorkName(const RunConfig& config);

// Creates logPath (replacing it) with its three header lines, put in place in one step.
void createLog(FileSystem& files, const RunConfig& config);

// Appends the entry line and the separator line to logPath and puts them on the disk; the log
// is open only meanwhile and is recorded in the run's journal, so the entry goes with its
// request: cut back when the request fails, kept once it is answered.
void appendLogEntry(FileSystem& files, const RunConfig& config, std::string_view logLine,
                    RunJournal& journal);

}  // namespace kestrail
