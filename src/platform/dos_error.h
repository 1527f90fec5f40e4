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

// Which part of a path ENOENT found missing: the file named (53) or a directory of it (76).
enum class MissingPart { file, directory };

// The error number for errno `err` of a failed system call.
int errorNumberFromErrno(int err, MissingPart missing = MissingPart::file);

// Throws the error number for errno `err` (see errorNumberFromErrno).
[[noreturn]] void raiseErrno(int err, MissingPart missing = MissingPart::file);

}  // namespace kestrail
