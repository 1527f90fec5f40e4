#pragma once
// Numbered errors: every failing operation raises one DosError carrying the error number of
// the system's error table (53 "File NOT found", 62 "Input past end of file", ...).

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrail {

// The error numbers the program raises, with the texts of the error table.
inline constexpr int kIllegalFunctionCall = 5;   // "Illegal function call"
inline constexpr int kOutOfMemory = 7;           // "Out of memory"
inline constexpr int kInternalError = 51;        // "Internal error"
inline constexpr int kBadFileNumber = 52;        // "Bad file name or number"
inline constexpr int kFileNotFound = 53;         // "File NOT found"
inline constexpr int kFileAlreadyOpen = 55;      // "File already open"
inline constexpr int kDeviceIoError = 57;        // "Device I/O error"
inline constexpr int kFileAlreadyExists = 58;    // "File already exists"
inline constexpr int kDiskFull = 61;             // "Disk full"
inline constexpr int kInputPastEnd = 62;         // "Input past end of file"
inline constexpr int kBadRecordNumber = 63;      // "Bad record number"
inline constexpr int kBadFileName = 64;          // "Bad file name"
inline constexpr int kTooManyFiles = 67;         // "Too many files"
inline constexpr int kPermissionDenied = 70;     // "Permission denied"
inline constexpr int kRenameAcrossDisks = 74;    // "Rename across disks"
inline constexpr int kPathFileAccessError = 75;  // "Path/File access error"
inline constexpr int kPathNotFound = 76;         // "Path not found"

class DosError : public std::runtime_error {
 public:
  // `fileName`: the file whose operation failed, as the host names it ("" when no file is
  // concerned); `detail`: what was wrong in plain words, where the raiser knows more than the
  // number says ("" otherwise).
  explicit DosError(int number, std::string fileName = "", std::string detail = "");
  int number() const { return number_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& detail() const { return detail_; }

 private:
  int number_;
  std::string fileName_;
  std::string detail_;
};

// Throws DosError(number, fileName).
[[noreturn]] void raiseError(int number, std::string_view fileName = {});

// Which part of a path ENOENT found missing: the file named (53) or a directory of it (76).
enum class MissingPart { file, directory };

// The error number for errno `err` of a failed system call.
int errorNumberFromErrno(int err, MissingPart missing = MissingPart::file);

// Throws the error number for errno `err` (see errorNumberFromErrno), naming `fileName`.
[[noreturn]] void raiseErrno(int err, std::string_view fileName = {},
                             MissingPart missing = MissingPart::file);

}  // namespace kestrail
