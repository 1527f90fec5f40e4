#pragma once
// kestrail-check's look at what a run writes and what it sends: the directories it must write
// in, the names it writes under, the files directory's place and what it publishes, and the
// lines of the sent files that the BBS would read as commands. Every rule is the batch's own.

#include <string>
#include <vector>

#include "check/config_check.h"
#include "core/run_config.h"
#include "platform/files.h"

namespace kestrail::check {

// Where the settings stand in KESTRAIL.CFG, for the warnings that name them.
struct SettingLines {
  long long filesDir = 0;
  long long homeDir = 0;
};

// The working and home directories this user may not write in, and every name the run writes
// under (`heldFiles`: the held reply files of CARVELL.CFG's rules) where a directory or a
// read-only file stands.
void checkWrittenPlaces(FileSystem& files, const RunConfig& config, const SettingLines& lines,
                        const std::vector<std::string>& heldFiles, std::vector<Warning>& warnings);

// A files directory that is the working or the home directory (the set-up, the log and the
// replies would be sent to strangers), and every file in it that the batch will not hand out: a
// symbolic link leading out of it, a file it may not read.
void checkPublishedFiles(FileSystem& files, const RunConfig& config, const SettingLines& lines,
                         std::vector<Warning>& warnings);

// The lines of the texts the batch sends (the files directory's published files, KESTRAIL.REP,
// KESTRAIL.TRL, ROTATE.TRL) that begin with a BBS command such as "/EX".
void checkSentLines(FileSystem& files, const RunConfig& config, std::vector<Warning>& warnings);

}  // namespace kestrail::check
