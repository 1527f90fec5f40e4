#include "platform/dos_error.h"

#include <cerrno>

namespace kestrail {

DosError::DosError(int number)
    : std::runtime_error("error " + std::to_string(number)), number_(number) {}

void raiseError(int number) { throw DosError(number); }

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
    default:
      return kDeviceIoError;
  }
}

void raiseErrno(int err, MissingPart missing) { raiseError(errorNumberFromErrno(err, missing)); }

}  // namespace kestrail
