/*
 * Reads the process's effective user and groups once, then judges permission bits against them
 * without asking the system again.
 */
#include "platform/permissions.h"

#include <unistd.h>

#include <algorithm>

namespace kestrail {

ProcessUser::ProcessUser() : user_(::geteuid()), group_(::getegid()) {
  groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups_.size()), groups_.data());
  groups_.resize(static_cast<std::size_t>(std::max(count, 0)));
}

bool ProcessUser::grants(const struct stat& attributes, Access access) const {
  if (user_ == 0) return true;
  // The bits of the one class that applies: owner, else group, else others.
  int shift = 0;
  if (attributes.st_uid == user_) {
    shift = 6;
  } else if (attributes.st_gid == group_ ||
             std::find(groups_.begin(), groups_.end(), attributes.st_gid) != groups_.end()) {
    shift = 3;
  }
  // Only the chosen class counts: mode 0575 gives the owner 5, and 5 & 3 is 1, so the owner may
  // not change entries though the group could.
  const mode_t bits = (attributes.st_mode >> shift) & 07;
  return access == Access::read ? (bits & 04) != 0 : (bits & 03) == 03;
}

}  // namespace kestrail
