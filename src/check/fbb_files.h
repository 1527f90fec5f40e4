#pragma once
// LinFBB's configuration files as kestrail-check reads them: fbb.conf ("key = value" lines),
// and the line files of its config directory (bbs.sys, swapp.sys, forward.sys), each line
// with its number, so that a warning can name file and line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace kestrail::check {

struct FbbLine {
  long long number = 0;  // counting from 1
  std::string text;      // without its line end
};

struct FbbFile {
  std::string path;
  std::vector<FbbLine> lines;
  bool lastLineEnded = true;  // false when the file's last byte is no line end
};

// The lines of the file at the exact path `path` (FBB names its files exactly): LF ends a
// line, a CR before it belongs to the end. std::nullopt when the file cannot be read.
std::optional<FbbFile> readFbbFile(Disk& disk, const std::string& path);

struct FbbSetting {
  long long line = 0;
  std::string key;    // lower case
  std::string value;  // blanks around it removed
};

// The "key = value" lines of fbb.conf; lines starting with "#" and lines without "=" are
// passed over. FBB takes the first line of a key.
std::vector<FbbSetting> fbbSettings(const FbbFile& conf);
const FbbSetting* findSetting(const std::vector<FbbSetting>& settings, std::string_view key);

// fbb.conf as FBB's tools find it: `given`, else $FBBCONF, else /etc/ax25/fbb/fbb.conf.
std::string fbbConfPath(const std::string& given);

}  // namespace kestrail::check
