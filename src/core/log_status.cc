/*
 * Turns a status into its fixed log text; a value outside the enumeration falls past the switch
 * and reads "OK".
 */
#include "core/log_status.h"

namespace kestrail {

std::string_view logStatusText(LogStatus status) {
  switch (status) {
    case LogStatus::ok:
      return "OK";
    case LogStatus::noSubject:
      return "NS";
    case LogStatus::blankSubject:
      return "Blank Subject";
    case LogStatus::searchTooBroad:
      return "Search too broad ";
    case LogStatus::noneFound:
      return "None found ";
  }
  return "OK";
}

}  // namespace kestrail
