#pragma once
// Shared set-up of the catalogue tests that run the real program: a BBS in a scratch directory,
// and the expected reply built from its lines.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace kestrail::testing {

using Lines = std::vector<std::string>;

// The pieces one after another.
inline Lines joined(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A BBS with its files in one directory and the program's own files in HOME\; requests come
// from N0CALL, who has no home address and no name. `filesSetting` is the third line of
// KESTRAIL.CFG and `onDisk` the directory it names; `carvell` is CARVELL.CFG (none when empty).
struct Bbs {
  TestDir dir;
  std::string filesOnDisk;

  explicit Bbs(int limit = 1500, int splitSize = 10000, const std::string& carvell = "",
               const std::string& filesSetting = "FILES\\", const std::string& onDisk = "FILES")
      : filesOnDisk(onDisk) {
    dir.makeDir(filesOnDisk);
    dir.makeDir("HOME");
    dir.write("KESTRAIL.CFG", crlfLines({"N0BBS", "N0SRV", filesSetting, "HOME\\",
                                         std::to_string(limit), std::to_string(splitSize)}));
    if (!carvell.empty()) dir.write("CARVELL.CFG", carvell);
  }
  void put(const std::string& name, const std::string& bytes) const {
    dir.write(filesOnDisk + "/" + name, bytes);
  }
  // Runs the program on one message per subject; returns the outbound file.
  std::string ask(const Lines& subjects) const {
    Lines in;
    for (const std::string& subject : subjects) {
      for (const std::string& line : {std::string("SP MSGXCH < N0CALL $BID"), subject,
                                      std::string("Hello"), std::string("/EX")}) {
        in.push_back(line);
      }
    }
    dir.write("MSGXCH.IN", crlfLines(in));
    RunResult result = runKestrail(dir);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_FALSE(dir.exists("ERROR.LOG")) << dir.read("ERROR.LOG");
    EXPECT_FALSE(dir.exists("MSGXCH.IN"));
    return dir.read("MSGXCH.OUT");
  }
  std::string ask(const std::string& subject) const { return ask(Lines{subject}); }
  std::string log() const { return dir.read("HOME/KESTRAIL.LOG"); }
};

// The trailer block of a search reply with the given KESTRAIL.TRL lines and rotating line.
inline Lines trailer(const Lines& staticLines = {""}, const Lines& rotating = {}) {
  return joined({{""}, staticLines, rotating, {"", "Kestrail V2.13A", "", "/EX"}});
}

// One whole search reply to N0CALL without greeting; by default with an empty KESTRAIL.TRL and
// no rotating list.
inline std::string reply(const std::string& subject, const Lines& body,
                         const Lines& tail = trailer()) {
  return crlfLines(joined({{"SP N0CALL < N0SRV", "Re: MSGXCH > " + subject}, body, tail}));
}

// One listing cell: the name padded to 13 characters, the length, padded to 20.
inline std::string cell(const std::string& name, std::size_t length) {
  std::string text = name;
  text.resize(13, ' ');
  text += std::to_string(length);
  text.resize(20, ' ');
  return text;
}

}  // namespace kestrail::testing
