#pragma once
// The line that ends every entry of the activity log and of ERROR.LOG.

#include <string_view>

namespace kestrail {

inline constexpr std::string_view kSeparatorLine =
    "------------------------------------------------------------------";

}  // namespace kestrail
