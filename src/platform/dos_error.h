#pragma once
// Numbered errors: every failing operation raises one DosError carrying the error number of
// the system's error table (53 "File NOT found", 62 "Input past end of file", ...).

#include <stdexcept>
#include <string>

namespace kestrail {

class DosError : public std::runtime_error {
 public:
  explicit DosError(int number);
  int number() const { return number_; }

 private:
  int number_;
};

// Throws DosError(number).
[[noreturn]] void raiseError(int number);

// The error number for a failed system call. `fileItself` tells ENOENT apart: true when the
// file named is missing (53), false when a directory of its path is missing (76).
int errorNumberFromErrno(int err, bool fileItself = true);

// Throws the error number for errno `err` (see errorNumberFromErrno).
[[noreturn]] void raiseErrno(int err, bool fileItself = true);

}  // namespace kestrail
