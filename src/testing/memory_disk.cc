/*
 * Simulates a disk as a table of nodes keyed by inode, where a directory maps names to inodes and
 * an open descriptor points at a node. Each overridden disk call first passes through admit, which
 * logs it and decides whether it may go on, and then works on the nodes; the set-up and inspection
 * calls skip that step. Writes and name changes touch only a node's current state, and the sync
 * calls copy that to its durable state. restartAfterPowerCut copies the durable state back.
 */
#include "testing/memory_disk.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrail::testing {

// Nodes are never erased from nodes_, not even when their last name goes, so a raw Node pointer
// stays valid for the life of the disk.
struct MemoryDisk::Node {
  std::uint64_t inode = 0;
  bool directory = false;
  mode_t mode = 0644;
  std::int64_t stamp = 0;                             // modification and change time, nanoseconds
  std::string data;                                   // a file's bytes now
  // Empty until the first sync, so a file made by open whose name survives a cut without one comes
  // back with no bytes.
  std::string durable;                                // its bytes as of its last sync
  std::map<std::string, std::uint64_t> names;         // a directory's names now
  std::map<std::string, std::uint64_t> durableNames;  // as of its last sync
};

struct MemoryDisk::Open {
  Node* node = nullptr;
  // Moved by read, write and seek; readAt and writeAt leave it alone.
  std::int64_t offset = 0;
  bool append = false;
  bool writable = false;
  bool readable = false;
};

namespace {

constexpr std::string_view kWorkingDirectory = "/work";

// A relative path is put under the working directory first: "MSGXCH.IN" is looked up as
// "/work/MSGXCH.IN".
std::vector<std::string> componentsOf(const std::string& path) {
  return lexicalPathParts(
      path.empty() || path.front() != '/' ? std::string(kWorkingDirectory) + "/" + path : path);
}

}  // namespace

MemoryDisk::MemoryDisk(Clock& clock) : clock_(clock) {
  // The root must exist before putDirectory runs, because every path walk starts from it.
  root_ = &makeNode(true, 0755);
  putDirectory(std::string(kWorkingDirectory));
}

// Defined here because Node and Open are incomplete types in the header, and unique_ptr needs them
// complete to delete them.
MemoryDisk::~MemoryDisk() = default;

// The node has no name yet: the caller enters its inode in a directory, and decides whether in
// durableNames as well.
MemoryDisk::Node& MemoryDisk::makeNode(bool directory, mode_t mode) {
  auto node = std::make_unique<Node>();
  node->inode = nextInode_++;
  node->directory = directory;
  node->mode = mode;
  Node& made = *node;
  stamp(made);
  nodes_[made.inode] = std::move(node);
  return made;
}

void MemoryDisk::stamp(Node& node) { node.stamp = clock_.realNanoseconds(); }

// Follows the parts that exist and makes the rest, in both name maps so that a power cut keeps
// them. It does not pass through admit, so set-up does not shift the numbers failCall counts by.
void MemoryDisk::putDirectory(const std::string& path) {
  Node* at = root_;
  for (const std::string& part : componentsOf(path)) {
    auto found = at->names.find(part);
    if (found == at->names.end()) {
      Node& made = makeNode(true, 0755);
      at->names[part] = made.inode;
      at->durableNames[part] = made.inode;
      at = &made;
    } else {
      at = nodes_.at(found->second).get();
    }
  }
}

void MemoryDisk::putFile(const std::string& path, std::string_view bytes, mode_t mode) {
  std::vector<std::string> parts = componentsOf(path);
  const std::string name = parts.back();
  parts.pop_back();
  std::string directory;
  for (const std::string& part : parts) directory += "/" + part;
  putDirectory(directory);
  Node* parent = find(directory);
  Node& file = makeNode(false, mode);
  file.data = file.durable = std::string(bytes);
  // A name already there now points at the new node, while descriptors opened earlier keep the old
  // one.
  parent->names[name] = file.inode;
  parent->durableNames[name] = file.inode;
}

// Reads the current bytes, synced or not, and still answers while the power is cut.
std::optional<std::string> MemoryDisk::contentOf(const std::string& path) const {
  const Node* node = find(path);
  if (node == nullptr || node->directory) return std::nullopt;
  return node->data;
}

std::vector<std::string> MemoryDisk::namesIn(const std::string& path) const {
  std::vector<std::string> names;
  if (const Node* node = find(path); node != nullptr && node->directory) {
    for (const auto& entry : node->names) names.push_back(entry.first);
  }
  return names;
}

// The index counts calls already made too: to fail the next call, pass calls().size() + 1.
void MemoryDisk::failCall(std::int64_t index, int err) { failures_[index] = err; }

void MemoryDisk::cutPowerAfter(std::int64_t calls) {
  // With 5 calls made and an argument of 2, cutAt_ becomes 7, and admit cuts the power at the
  // first number above it.
  cutAt_ = static_cast<std::int64_t>(calls_.size()) + calls;
}

// The call log is kept, so call numbers go on from where they were.
void MemoryDisk::restartAfterPowerCut(NamesAfterPowerCut names) {
  for (auto& entry : nodes_) {
    Node& node = *entry.second;
    node.data = node.durable;
    if (node.directory) {
      if (names == NamesAfterPowerCut::asLastSynced) {
        node.names = node.durableNames;
      } else {
        // Names that survived are now what the disk holds, so a later cut cannot undo them.
        node.durableNames = node.names;
      }
    }
  }
  // nextDescriptor_ is not reset, so a descriptor from before the cut gets EBADF instead of
  // reaching a newly opened file.
  open_.clear();
  failures_.clear();
  cutAt_.reset();
  powerCut_ = false;
}

bool MemoryDisk::admit(std::string call) {
  // Recorded before any decision, so refused calls are in the log too, and the new size is this
  // call's number, counted from 1.
  calls_.push_back(std::move(call));
  const auto number = static_cast<std::int64_t>(calls_.size());
  if (cutAt_ && number > *cutAt_) powerCut_ = true;
  // Checked before the planned faults: once the power is gone, EIO wins over any errno planned for
  // the same call.
  if (powerCut_) {
    errno = EIO;
    return false;
  }
  if (auto failure = failures_.find(number); failure != failures_.end()) {
    errno = failure->second;
    return false;
  }
  return true;
}

// Walks from the root, one part at a time. A missing name gives ENOENT, and a part to be looked up
// inside a file gives ENOTDIR.
MemoryDisk::Node* MemoryDisk::find(const std::string& path) const {
  Node* at = root_;
  for (const std::string& part : componentsOf(path)) {
    if (!at->directory) {
      errno = ENOTDIR;
      return nullptr;
    }
    auto found = at->names.find(part);
    if (found == at->names.end()) {
      errno = ENOENT;
      return nullptr;
    }
    at = nodes_.at(found->second).get();
  }
  return at;
}

MemoryDisk::Node* MemoryDisk::parentOf(const std::string& path, std::string& name) const {
  std::vector<std::string> parts = componentsOf(path);
  // The root has no parent and no name of its own.
  if (parts.empty()) {
    errno = EBUSY;
    return nullptr;
  }
  name = parts.back();
  parts.pop_back();
  std::string directory;
  for (const std::string& part : parts) directory += "/" + part;
  // An empty path would mean the working directory, so for a name directly under the root the "/"
  // must be spelled out.
  Node* parent = find(directory.empty() ? "/" : directory);
  if (parent == nullptr) return nullptr;
  // find checks only the nodes it looks inside, so the last one needs its own check.
  if (!parent->directory) {
    errno = ENOTDIR;
    return nullptr;
  }
  return parent;
}

MemoryDisk::Open* MemoryDisk::openFile(int file) {
  auto found = open_.find(file);
  if (found == open_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return found->second.get();
}

void MemoryDisk::fill(const Node& node, struct stat& attributes) const {
  std::memset(&attributes, 0, sizeof attributes);
  attributes.st_dev = 1;
  attributes.st_ino = node.inode;
  attributes.st_mode = (node.directory ? S_IFDIR : S_IFREG) | node.mode;
  attributes.st_nlink = 1;
  attributes.st_uid = ::geteuid();
  attributes.st_gid = ::getegid();
  // A directory's size is its number of names.
  attributes.st_size = static_cast<off_t>(node.directory ? node.names.size() : node.data.size());
  // A stamp of 1500000000 becomes 1 second and 500000000 nanoseconds.
  attributes.st_mtim.tv_sec = node.stamp / 1000000000;
  attributes.st_mtim.tv_nsec = node.stamp % 1000000000;
  attributes.st_ctim = attributes.st_mtim;
}

int MemoryDisk::open(const std::string& path, int flags, mode_t mode) {
  if (!admit("open " + path)) return -1;
  std::string name;
  Node* parent = parentOf(path, name);
  if (parent == nullptr) return -1;
  Node* node = nullptr;
  if (auto found = parent->names.find(name); found != parent->names.end()) {
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
      errno = EEXIST;
      return -1;
    }
    node = nodes_.at(found->second).get();
  } else if ((flags & O_CREAT) != 0) {
    node = &makeNode(false, mode & 0777);
    // Only the current names change: the new file is lost in a cut with asLastSynced unless its
    // directory is synced first.
    parent->names[name] = node->inode;
    stamp(*parent);
  } else {
    errno = ENOENT;
    return -1;
  }
  const int access = flags & O_ACCMODE;
  if (node->directory && access != O_RDONLY) {
    errno = EISDIR;
    return -1;
  }
  if ((flags & O_DIRECTORY) != 0 && !node->directory) {
    errno = ENOTDIR;
    return -1;
  }
  // The durable bytes stay, so a cut before the next sync brings the old content back.
  if ((flags & O_TRUNC) != 0 && access != O_RDONLY) {
    node->data.clear();
    stamp(*node);
  }
  auto opened = std::make_unique<Open>();
  opened->node = node;
  opened->append = (flags & O_APPEND) != 0;
  opened->writable = access != O_RDONLY;
  opened->readable = access != O_WRONLY;
  // Numbers are handed out once and never reused, so a closed descriptor cannot come to mean
  // another file.
  const int descriptor = nextDescriptor_++;
  open_[descriptor] = std::move(opened);
  return descriptor;
}

int MemoryDisk::close(int file) {
  const bool admitted = admit("close " + std::to_string(file));
  // A close releases the descriptor even when it fails.
  const bool known = open_.erase(file) > 0;
  // The descriptor is already gone here; a refused call reports the errno that admit set.
  if (!admitted) return -1;
  if (!known) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

ssize_t MemoryDisk::read(int file, char* buffer, std::size_t count) {
  if (!admit("read " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  const ssize_t n = readAt(file, buffer, count, opened->offset);
  calls_.pop_back();  // the inner call is not one of its own
  if (n > 0) opened->offset += n;
  return n;
}

ssize_t MemoryDisk::readAt(int file, char* buffer, std::size_t count, std::int64_t offset) {
  if (!admit("readAt " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  if (opened->node->directory) {
    errno = EISDIR;
    return -1;
  }
  const std::string& data = opened->node->data;
  // Reading at or past the end gives 0, and this also keeps the subtraction below from wrapping.
  // With 10 bytes, offset 8 and count 5, 2 bytes are read.
  if (offset >= static_cast<std::int64_t>(data.size())) return 0;
  const std::size_t n = std::min(count, data.size() - static_cast<std::size_t>(offset));
  std::copy_n(data.data() + offset, n, buffer);
  return static_cast<ssize_t>(n);
}

ssize_t MemoryDisk::write(int file, const char* bytes, std::size_t count) {
  if (!admit("write " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  // In append mode each write starts at the current end, wherever an earlier seek or another
  // descriptor's write left things.
  if (opened->append) opened->offset = static_cast<std::int64_t>(opened->node->data.size());
  const ssize_t n = writeAt(file, bytes, count, opened->offset);
  calls_.pop_back();
  if (n > 0) opened->offset += n;
  return n;
}

ssize_t MemoryDisk::writeAt(int file, const char* bytes, std::size_t count, std::int64_t offset) {
  if (!admit("writeAt " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  if (!opened->writable) {
    errno = EBADF;
    return -1;
  }
  std::string& data = opened->node->data;
  // A gap before the offset is filled with zero bytes: 2 bytes written at offset 10 of a 4-byte
  // file make it 12 long, with bytes 4 to 9 zero.
  const auto end = static_cast<std::size_t>(offset) + count;
  if (data.size() < end) data.resize(end, '\0');
  std::memcpy(data.data() + offset, bytes, count);
  stamp(*opened->node);
  return static_cast<ssize_t>(count);
}

std::int64_t MemoryDisk::seek(int file, std::int64_t offset, int whence) {
  if (!admit("seek " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  const std::int64_t base = whence == SEEK_SET ? 0
                            : whence == SEEK_CUR
                                ? opened->offset
                                : static_cast<std::int64_t>(opened->node->data.size());
  // A position past the end is allowed and leaves the file as it is; a later write there fills the
  // gap.
  if (base + offset < 0) {
    errno = EINVAL;
    return -1;
  }
  opened->offset = base + offset;
  return opened->offset;
}

int MemoryDisk::truncate(int file, std::int64_t length) {
  if (!admit("truncate " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  if (!opened->writable || length < 0) {
    errno = EINVAL;
    return -1;
  }
  // A length beyond the end extends the file with zero bytes.
  opened->node->data.resize(static_cast<std::size_t>(length), '\0');
  stamp(*opened->node);
  return 0;
}

int MemoryDisk::syncData(int file) {
  if (!admit("syncData " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  // Covers the whole file, including bytes written through other descriptors, but not its name,
  // which needs a sync of the directory.
  opened->node->durable = opened->node->data;
  return 0;
}

int MemoryDisk::syncFile(int file) {
  if (!admit("syncFile " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  opened->node->durable = opened->node->data;
  if (opened->node->directory) opened->node->durableNames = opened->node->names;
  return 0;
}

int MemoryDisk::syncDirectory(const std::string& directory) {
  if (!admit("syncDirectory " + directory)) return -1;
  Node* node = find(directory.empty() ? "." : directory);
  if (node == nullptr) return -1;
  if (!node->directory) {
    errno = ENOTDIR;
    return -1;
  }
  // Only this directory's names become durable, not the bytes of the files in it.
  node->durableNames = node->names;
  return 0;
}

int MemoryDisk::statOpen(int file, struct stat& attributes) {
  if (!admit("statOpen " + std::to_string(file))) return -1;
  Open* opened = openFile(file);
  if (opened == nullptr) return -1;
  fill(*opened->node, attributes);
  return 0;
}

int MemoryDisk::stat(const std::string& path, struct stat& attributes) {
  if (!admit("stat " + path)) return -1;
  const Node* node = find(path);
  if (node == nullptr) return -1;
  fill(*node, attributes);
  return 0;
}

int MemoryDisk::linkStat(const std::string& path, struct stat& attributes) {
  if (!admit("linkStat " + path)) return -1;
  const Node* node = find(path);
  if (node == nullptr) return -1;
  fill(*node, attributes);
  return 0;
}

int MemoryDisk::resolvePath(const std::string& path, std::string& resolved) {
  // This disk holds no symbolic links: the path resolves to itself, made absolute.
  if (!admit("resolvePath " + path)) return -1;
  if (find(path) == nullptr) return -1;
  resolved.clear();
  for (const std::string& part : componentsOf(path)) resolved += "/" + part;
  if (resolved.empty()) resolved = "/";
  return 0;
}

// Both parents are found before anything changes, so a failure leaves the names alone. Between two
// directories, both need a sync: after a cut with asLastSynced, syncing only the target leaves
// both names, and syncing only the source leaves neither.
int MemoryDisk::rename(const std::string& from, const std::string& to) {
  if (!admit("rename " + from + " " + to)) return -1;
  std::string fromName;
  std::string toName;
  Node* fromParent = parentOf(from, fromName);
  if (fromParent == nullptr) return -1;
  Node* toParent = parentOf(to, toName);
  if (toParent == nullptr) return -1;
  auto moved = fromParent->names.find(fromName);
  if (moved == fromParent->names.end()) {
    errno = ENOENT;
    return -1;
  }
  // Copied out because the erase below invalidates the iterator.
  const std::uint64_t inode = moved->second;
  fromParent->names.erase(moved);
  // Replaces an existing target in one step; descriptors open on the replaced file still work.
  toParent->names[toName] = inode;
  stamp(*fromParent);
  stamp(*toParent);
  return 0;
}

int MemoryDisk::unlink(const std::string& path) {
  if (!admit("unlink " + path)) return -1;
  std::string name;
  Node* parent = parentOf(path, name);
  if (parent == nullptr) return -1;
  auto found = parent->names.find(name);
  if (found == parent->names.end()) {
    errno = ENOENT;
    return -1;
  }
  if (nodes_.at(found->second)->directory) {
    errno = EISDIR;
    return -1;
  }
  // Only the name goes, so open descriptors can still read and write the file.
  parent->names.erase(found);
  stamp(*parent);
  return 0;
}

int MemoryDisk::makeDirectory(const std::string& path, mode_t mode) {
  if (!admit("makeDirectory " + path)) return -1;
  std::string name;
  Node* parent = parentOf(path, name);
  if (parent == nullptr) return -1;
  if (parent->names.contains(name)) {
    errno = EEXIST;
    return -1;
  }
  parent->names[name] = makeNode(true, mode & 0777).inode;
  stamp(*parent);
  return 0;
}

int MemoryDisk::listDirectory(const std::string& directory,
                              const std::function<void(std::string_view)>& each) {
  if (!admit("listDirectory " + directory)) return -1;
  const Node* node = find(directory.empty() ? "." : directory);
  if (node == nullptr) return -1;
  if (!node->directory) {
    errno = ENOTDIR;
    return -1;
  }
  // Walks a copy, so the callback may add or delete names in this directory.
  const std::map<std::string, std::uint64_t> names = node->names;
  for (const auto& entry : names) each(entry.first);
  return 0;
}

int MemoryDisk::lock(int file, int /*operation*/) {
  if (!admit("lock " + std::to_string(file))) return -1;
  // Any open descriptor gets its lock at once; no conflict between holders is simulated.
  return openFile(file) == nullptr ? -1 : 0;
}

ssize_t MemoryDisk::copyRange(int from, std::int64_t fromOffset, int to, std::int64_t toOffset,
                              std::size_t count) {
  if (!admit("copyRange " + std::to_string(from) + " " + std::to_string(to))) return -1;
  Open* source = openFile(from);
  if (source == nullptr) return -1;
  const std::string& data = source->node->data;
  if (fromOffset >= static_cast<std::int64_t>(data.size())) return 0;
  const std::size_t n = std::min(count, data.size() - static_cast<std::size_t>(fromOffset));
  // Copied first because both descriptors may be on the same file, where writeAt can resize the
  // very string being read.
  const std::string piece = data.substr(static_cast<std::size_t>(fromOffset), n);
  const ssize_t written = writeAt(to, piece.data(), piece.size(), toOffset);
  // Drops the entry writeAt added, so the copy stays one call in the log.
  calls_.pop_back();
  return written;
}

}  // namespace kestrail::testing
