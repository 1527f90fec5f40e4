#pragma once
// ErrorTextTable: the message shown on the console for each error number.

#include <string>

namespace kestrail {

// The text for `errorNumber` ("File NOT found" for 53), or "" for a number without an entry.
std::string errorTextFor(int errorNumber);

}  // namespace kestrail
