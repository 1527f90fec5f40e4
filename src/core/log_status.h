#pragma once
// The status an answered request is logged with.

#include <string_view>

namespace kestrail {

enum class LogStatus {
  ok,              // "OK"
  noSubject,       // "NS": an empty subject whose information text was missing
  blankSubject,    // "Blank Subject": an empty subject answered with the information text
  searchTooBroad,  // "Search too broad ": a listing that reached its entry limit
  noneFound,       // "None found ": a listing that matched nothing
};

// The exact text of the activity log, trailing blanks kept.
std::string_view logStatusText(LogStatus status);

}  // namespace kestrail
