#pragma once
// kestrail-check --fbb: the hook-up to LinFBB as FBB will use it, read from fbb.conf and the
// files of FBB's config directory, with a warning (file, line, fix) for every trap found by
// trying FBB 7.0.11: a server name longer than 6 characters, an sdir that is missing or spelt
// in another letter case, the program missing there, the import file's directory missing, a
// file-forward block without its bbs.sys and swapp.sys lines (or with them, beside the server
// line), a swapp.sys whose last line has no line end, and routes of CARVELL.CFG whose BBS part
// is longer than FBB forwards.

#include <string>

#include "check/config_check.h"
#include "platform/files.h"

namespace kestrail::check {

// Checks the hook-up described by the fbb.conf at `fbbConf` (as fbbConfPath gives it), and the
// CARVELL.CFG of the current directory. Throws UnreadableFile when fbb.conf cannot be read.
CheckReport checkFbbHookup(FileSystem& files, const std::string& fbbConf);

}  // namespace kestrail::check
