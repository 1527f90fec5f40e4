/*
 * Throws numbered errors; raiseErrno maps an errno through errorNumberFromErrno and hands the
 * result to raiseError, the one place here that throws.
 */
#include "platform/dos_error.h"

#include <cerrno>
#include <utility>

namespace kestrail {

// what() gives only the number, such as "error 53"; the file name and detail are reached through
// their accessors.
DosError::DosError(int number, std::string fileName, std::string detail)
    : std::runtime_error("error " + std::to_string(number)),
      number_(number),
      fileName_(std::move(fileName)),
      detail_(std::move(detail)) {}

void raiseError(int number, std::string_view fileName) {
  throw DosError(number, std::string(fileName));
}

int errorNumberFromErrno(int err, MissingPart missing) {
  switch (err) {
    case ENOENT:
      return missing == MissingPart::file ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kPathFileAccessError;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EIO:
      return kDeviceIoError;
    case EXDEV:
      return kRenameAcrossDisks;
    case EBUSY:
    case ETXTBSY:
      return kPermissionDenied;
    case ENAMETOOLONG:
      return kBadFileName;
    // An errno without a case of its own still gets a number, 57, so callers need not handle an
    // unmapped result.
    default:
      return kDeviceIoError;
  }
}

void raiseErrno(int err, std::string_view fileName, MissingPart missing) {
  raiseError(errorNumberFromErrno(err, missing), fileName);
}

}  // namespace kestrail
