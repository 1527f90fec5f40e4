#include "platform/dos_error.h"

#include <cerrno>

namespace kestrail {

DosError::DosError(int number)
    : std::runtime_error("error " + std::to_string(number)), number_(number) {}

void raiseError(int number) { throw DosError(number); }

int errorNumberFromErrno(int err, MissingPart missing) {
  switch (err) {
    case ENOENT:
      return missing == MissingPart::file ? 53 : 76;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return 75;
    case ENOSPC:
    case EDQUOT:
      return 61;
    case EMFILE:
    case ENFILE:
      return 67;
    case EIO:
      return 57;
    case EXDEV:
      return 74;
    case EBUSY:
    case ETXTBSY:
      return 70;
    case ENAMETOOLONG:
      return 64;
    default:
      return 57;
  }
}

void raiseErrno(int err, MissingPart missing) { raiseError(errorNumberFromErrno(err, missing)); }

}  // namespace kestrail
