#pragma once
// What the permission bits of a file or directory grant the user this process runs as.

#include <sys/stat.h>
#include <sys/types.h>

#include <vector>

namespace kestrail {

enum class Access {
  read,           // read a file
  changeEntries,  // create, rename and delete names in a directory (write and search)
};

class ProcessUser {
 public:
  // The process's effective user and groups.
  ProcessUser();
  // Whether the bits of `attributes` grant `access` to this user (the class of owner, group
  // or others that applies); the superuser is granted everything.
  bool grants(const struct stat& attributes, Access access) const;

 private:
  uid_t user_;
  gid_t group_;
  std::vector<gid_t> groups_;
};

}  // namespace kestrail
