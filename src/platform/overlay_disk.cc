/*
 * Answers file calls from a map of absolute names to in-memory contents, and passes names the map
 * lacks to the disk below. Opening a lower file for writing, or renaming one, enters it as a
 * Content that still points at the lower bytes; writes and cuts then lower `kept` as needed and
 * let `tail` hold what follows. A null entry marks a deleted name and hides a lower file of that
 * name. Handles share the Content with the map, so renaming or deleting a name leaves them
 * working.
 */
#include "platform/overlay_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>

namespace kestrail {

// The bytes of one file as the overlay holds them: the first `kept` bytes of the file below
// (when there is one), then `tail`.
struct OverlayDisk::Content {
  std::string below;       // the absolute path of the file below, "" for none
  std::int64_t kept = 0;   // how many of its bytes still stand
  std::string tail;        // the bytes from `kept` on
  struct stat attributes;  // as stat gives them, but for the size
  bool changed = false;
  std::int64_t firstChange = 0;  // the least offset written or cut at
  std::uint64_t order = 0;       // when first changed
  std::int64_t size() const { return kept + static_cast<std::int64_t>(tail.size()); }
};

// Uses either `content` or `below`, not both. Handles that share a Content see each other's
// writes, and the Content outlives its deleted name until the last of them closes.
struct OverlayDisk::Handle {
  std::shared_ptr<Content> content;  // nullptr: a descriptor of the disk below, read only
  int below = -1;
  std::int64_t position = 0;
  bool appends = false;
};

namespace {

std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void stamp(struct stat& attributes) {
  const std::int64_t now = nowNanoseconds();
  attributes.st_mtim.tv_sec = static_cast<time_t>(now / 1000000000);
  attributes.st_mtim.tv_nsec = static_cast<long>(now % 1000000000);
  attributes.st_ctim = attributes.st_mtim;
}

// Needs an absolute key as absolute() makes it: "/w/A" gives "/w", and "/A", whose only slash is
// at 0, gives "/" rather than an empty string.
std::string parentOf(const std::string& key) {
  const std::size_t slash = key.find_last_of('/');
  return slash == 0 ? std::string("/") : key.substr(0, slash);
}

int fail(int err) {
  errno = err;
  return -1;
}

// `count` bytes of the file `path` of `disk` from `offset`, fewer at its end.
std::string readBelow(Disk& disk, const std::string& path, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = disk.open(path, O_RDONLY, 0);
  if (fd < 0) return "";
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        disk.readAt(fd, bytes.data() + got, count - got, offset + static_cast<std::int64_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  disk.close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

// Holds only a reference, so `below` must outlive the overlay; the destructor still closes
// descriptors on it.
OverlayDisk::OverlayDisk(Disk& below) : below_(below) {
  if (below_.resolvePath(".", workingDirectory_) != 0) workingDirectory_ = "/";
  while (workingDirectory_.size() > 1 && workingDirectory_.back() == '/') {
    workingDirectory_.pop_back();
  }
}

OverlayDisk::~OverlayDisk() {
  for (auto& [number, open] : handles_) {
    if (open->below >= 0) below_.close(open->below);
  }
}

// Joins the lexical parts with single slashes, so different spellings of a path meet in one key of
// `names_`; with no parts left the key is "/".
std::string OverlayDisk::absolute(std::string_view path) const {
  const std::string full = !path.empty() && path.front() == '/'
                               ? std::string(path)
                               : workingDirectory_ + "/" + std::string(path);
  std::string key;
  for (const std::string& part : lexicalPathParts(full)) key += "/" + part;
  return key.empty() ? std::string("/") : key;
}

// A null entry and no entry both return nullptr; only `deleted` tells a caller whether the name is
// gone or the disk below is to be asked.
std::shared_ptr<OverlayDisk::Content> OverlayDisk::held(const std::string& key,
                                                        bool& deleted) const {
  const auto found = names_.find(key);
  deleted = found != names_.end() && found->second == nullptr;
  return found == names_.end() ? nullptr : found->second;
}

// Copies no bytes: the whole lower file counts as kept and is read on demand from its path. The
// overlay answers for the name from here on, though `changed` is still false.
std::shared_ptr<OverlayDisk::Content> OverlayDisk::takeOver(const std::string& key,
                                                            const std::string& path,
                                                            const struct stat& below) {
  auto content = std::make_shared<Content>();
  content->below = absolute(path);
  content->kept = below.st_size;
  content->attributes = below;
  names_[key] = content;
  return content;
}

// Counts as changed from the start, at offset 0, so even a file left empty is listed by changes().
// The caller must put it into `names_`.
std::shared_ptr<OverlayDisk::Content> OverlayDisk::newContent(mode_t mode) {
  auto content = std::make_shared<Content>();
  content->attributes = {};
  content->attributes.st_dev = static_cast<dev_t>(-1);  // no device of the disk below
  content->attributes.st_ino = static_cast<ino_t>(nextInode_++);
  // Group and others never get the write bit: 0666 & 0755 gives 0644.
  content->attributes.st_mode = S_IFREG | (mode & 0755);
  content->attributes.st_nlink = 1;
  content->attributes.st_uid = ::geteuid();
  content->attributes.st_gid = ::getegid();
  content->attributes.st_blksize = 4096;
  stamp(content->attributes);
  content->changed = true;
  content->order = ++changeOrder_;
  return content;
}

void OverlayDisk::hide(const std::string& path) { names_[absolute(path)] = nullptr; }

void OverlayDisk::place(const std::string& path, std::string bytes) {
  std::shared_ptr<Content> content = newContent(0644);
  content->tail = std::move(bytes);
  names_[absolute(path)] = content;
}

// Asks the disk below about the parent, which works because makeDirectory() refuses: no directory
// exists only in the overlay. A missing parent keeps the errno of the failed stat.
int OverlayDisk::mayChangeEntries(const std::string& key) {
  struct stat directory;
  if (below_.stat(parentOf(key), directory) != 0) return -1;
  if (!S_ISDIR(directory.st_mode)) return fail(ENOTDIR);
  return user_.grants(directory, Access::changeEntries) ? 0 : fail(EACCES);
}

// The stored attributes keep the size from the time of taking over, so size and blocks are worked
// out anew; 513 bytes round up to 2 blocks of 512.
void OverlayDisk::fill(const Content& content, struct stat& attributes) const {
  attributes = content.attributes;
  attributes.st_size = content.size();
  attributes.st_blocks = (content.size() + 511) / 512;
}

OverlayDisk::Handle* OverlayDisk::handle(int file) {
  const auto found = handles_.find(file);
  if (found == handles_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return found->second.get();
}

// Asks `names_` first, then the disk below. A lower file opened read only gets a descriptor there;
// one opened for writing is taken over. A missing or deleted name becomes new content if O_CREAT
// is given.
int OverlayDisk::open(const std::string& path, int flags, mode_t mode) {
  const std::string key = absolute(path);
  bool deleted = false;
  std::shared_ptr<Content> content = held(key, deleted);
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  const bool creates = (flags & O_CREAT) != 0;
  if (content && creates && (flags & O_EXCL) != 0) return fail(EEXIST);
  if (!content && !deleted) {
    struct stat below;
    // stat() follows links, so a link must be caught here with linkStat() before the check below
    // sees its target.
    if ((flags & O_NOFOLLOW) != 0 && below_.linkStat(path, below) == 0 && S_ISLNK(below.st_mode)) {
      return fail(ELOOP);
    }
    if (below_.stat(path, below) == 0) {
      if (creates && (flags & O_EXCL) != 0) return fail(EEXIST);
      if (!writes) {
        const int fd = below_.open(path, flags, mode);
        if (fd < 0) return -1;
        auto opened = std::make_unique<Handle>();
        opened->below = fd;
        handles_[nextHandle_] = std::move(opened);
        return nextHandle_++;
      }
      // Refused as the disk below refuses it: an open that creates, cuts and writes nothing.
      const int probe = below_.open(path, flags & ~(O_CREAT | O_TRUNC | O_EXCL | O_APPEND), 0);
      // No entry has been made yet, so a refusal leaves the overlay as it was and passes on the
      // lower errno, such as EISDIR for a directory.
      if (probe < 0) return -1;
      below_.close(probe);
      content = takeOver(key, path, below);
    } else if (errno != ENOENT) {
      return -1;
    }
  }
  // A deleted name gets fresh content here, so the bytes of a lower file with that name do not
  // come back.
  if (!content) {
    if (!creates) return fail(ENOENT);
    if (mayChangeEntries(key) != 0) return -1;
    content = newContent(mode);
    names_[key] = content;
  }
  // Cutting an already empty file is no change. The order number is taken only on the first
  // change, so `changed` must be tested before it is set.
  if (writes && (flags & O_TRUNC) != 0 && content->size() > 0) {
    if (!content->changed) content->order = ++changeOrder_;
    content->firstChange = content->changed ? std::min<std::int64_t>(content->firstChange, 0) : 0;
    content->changed = true;
    content->kept = 0;
    content->tail.clear();
  }
  auto opened = std::make_unique<Handle>();
  opened->content = content;
  opened->appends = (flags & O_APPEND) != 0;
  handles_[nextHandle_] = std::move(opened);
  return nextHandle_++;
}

int OverlayDisk::close(int file) {
  const auto found = handles_.find(file);
  if (found == handles_.end()) return fail(EBADF);
  const int below = found->second->below;
  handles_.erase(found);
  return below >= 0 ? below_.close(below) : 0;
}

// Joins two ranges: with 3 bytes kept, a tail of "XY" and a read of 10 at offset 2, one byte comes
// from below, then `at` is 0 and both tail bytes follow, giving 3. At or past the end it returns
// 0.
ssize_t OverlayDisk::readAt(int file, char* buffer, std::size_t count, std::int64_t offset) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return below_.readAt(open->below, buffer, count, offset);
  const Content& content = *open->content;
  std::size_t got = 0;
  if (offset < content.kept) {
    const std::size_t part =
        std::min<std::size_t>(count, static_cast<std::size_t>(content.kept - offset));
    const std::string bytes = readBelow(below_, content.below, offset, part);
    std::copy(bytes.begin(), bytes.end(), buffer);
    // The lower file gave less than expected; adding the tail now would put its bytes at the wrong
    // offsets.
    if (bytes.size() < part) return static_cast<ssize_t>(bytes.size());
    got = part;
  }
  const std::int64_t at = offset + static_cast<std::int64_t>(got) - content.kept;
  if (got < count && at < static_cast<std::int64_t>(content.tail.size())) {
    const std::size_t part =
        std::min(count - got, content.tail.size() - static_cast<std::size_t>(at));
    std::copy_n(content.tail.begin() + at, part, buffer + got);
    got += part;
  }
  return static_cast<ssize_t>(got);
}

ssize_t OverlayDisk::read(int file, char* buffer, std::size_t count) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return below_.read(open->below, buffer, count);
  const ssize_t got = readAt(file, buffer, count, open->position);
  if (got > 0) open->position += got;
  return got;
}

// Leaves the bytes before `offset` below and holds the rest in memory. With 11 bytes kept, writing
// 2 at offset 3 brings 8 up into the tail, sets `kept` to 3 and writes over the first 2 of them.
ssize_t OverlayDisk::writeAt(int file, const char* bytes, std::size_t count, std::int64_t offset) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return fail(EBADF);
  Content& content = *open->content;
  if (!content.changed) {
    content.changed = true;
    content.firstChange = offset;
    content.order = ++changeOrder_;
  }
  content.firstChange = std::min(content.firstChange, offset);
  if (offset < content.kept) {
    // The bytes below from `offset` on come up into the tail before they are written over.
    content.tail =
        readBelow(below_, content.below, offset, static_cast<std::size_t>(content.kept - offset)) +
        content.tail;
    content.kept = offset;
  }
  const auto at = static_cast<std::size_t>(offset - content.kept);
  // Grows and never shrinks: with 11 kept and no tail, 2 bytes at offset 15 give `at` 4 and a tail
  // of 6, whose first 4 bytes are zeros.
  if (content.tail.size() < at + count) content.tail.resize(at + count, '\0');
  std::copy_n(bytes, count, content.tail.begin() + static_cast<std::ptrdiff_t>(at));
  stamp(content.attributes);
  return static_cast<ssize_t>(count);
}

ssize_t OverlayDisk::write(int file, const char* bytes, std::size_t count) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return fail(EBADF);
  // The end is looked up at every write, so handles appending to the same content follow one
  // another instead of overwriting.
  if (open->appends) open->position = open->content->size();
  const ssize_t written = writeAt(file, bytes, count, open->position);
  if (written > 0) open->position += written;
  return written;
}

// For held content only the position moves; it may pass the end, and the file grows when something
// is written there. A result before the start leaves the position as it was.
std::int64_t OverlayDisk::seek(int file, std::int64_t offset, int whence) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return below_.seek(open->below, offset, whence);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = open->position;
  if (whence == SEEK_END) base = open->content->size();
  if (base + offset < 0) return fail(EINVAL);
  open->position = base + offset;
  return open->position;
}

// Cutting to the present size is no change and leaves the times alone. Within the kept part only
// `kept` falls: 11 bytes cut to 3 leave 3 kept and no tail, with nothing read.
int OverlayDisk::truncate(int file, std::int64_t length) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return fail(EINVAL);
  Content& content = *open->content;
  if (length == content.size()) return 0;
  if (!content.changed) {
    content.changed = true;
    content.firstChange = length;
    content.order = ++changeOrder_;
  }
  content.firstChange = std::min(content.firstChange, length);
  if (length < content.kept) {
    content.kept = length;
    content.tail.clear();
  } else {
    content.tail.resize(static_cast<std::size_t>(length - content.kept), '\0');
  }
  stamp(content.attributes);
  return 0;
}

int OverlayDisk::syncData(int file) { return handle(file) == nullptr ? -1 : 0; }

int OverlayDisk::syncFile(int file) { return handle(file) == nullptr ? -1 : 0; }

int OverlayDisk::syncDirectory(const std::string&) { return 0; }

int OverlayDisk::statOpen(int file, struct stat& attributes) {
  Handle* open = handle(file);
  if (open == nullptr) return -1;
  if (!open->content) return below_.statOpen(open->below, attributes);
  fill(*open->content, attributes);
  return 0;
}

int OverlayDisk::stat(const std::string& path, struct stat& attributes) {
  bool deleted = false;
  const std::shared_ptr<Content> content = held(absolute(path), deleted);
  if (deleted) return fail(ENOENT);
  if (!content) return below_.stat(path, attributes);
  fill(*content, attributes);
  return 0;
}

int OverlayDisk::linkStat(const std::string& path, struct stat& attributes) {
  bool deleted = false;
  const std::shared_ptr<Content> content = held(absolute(path), deleted);
  if (deleted) return fail(ENOENT);
  if (!content) return below_.linkStat(path, attributes);
  fill(*content, attributes);
  return 0;
}

int OverlayDisk::resolvePath(const std::string& path, std::string& resolved) {
  const std::string key = absolute(path);
  bool deleted = false;
  const std::shared_ptr<Content> content = held(key, deleted);
  if (deleted) return fail(ENOENT);
  if (!content) return below_.resolvePath(path, resolved);
  resolved = key;
  return 0;
}

// Moves the Content to the new key and leaves null at the old one. Its `below` path stays the
// same, and the bytes are still there because the disk itself is not renamed. A file already at
// the new name is replaced; a directory there is refused.
int OverlayDisk::rename(const std::string& from, const std::string& to) {
  const std::string fromKey = absolute(from);
  const std::string toKey = absolute(to);
  bool deleted = false;
  std::shared_ptr<Content> content = held(fromKey, deleted);
  if (deleted) return fail(ENOENT);
  if (!content) {
    struct stat below;
    if (below_.linkStat(from, below) != 0) return -1;
    if (!S_ISREG(below.st_mode)) return fail(EPERM);  // the program renames only files
    if (mayChangeEntries(fromKey) != 0) return -1;
    content = takeOver(fromKey, from, below);
  }
  if (mayChangeEntries(fromKey) != 0 || mayChangeEntries(toKey) != 0) return -1;
  struct stat target;
  if (stat(to, target) == 0 && S_ISDIR(target.st_mode)) return fail(EISDIR);
  // Without this return the last step would delete the file under its own name.
  if (fromKey == toKey) return 0;
  names_[toKey] = content;
  names_[fromKey] = nullptr;
  return 0;
}

// Leaves a null entry instead of erasing the key, as an erased key would let a lower file show
// through again.
int OverlayDisk::unlink(const std::string& path) {
  const std::string key = absolute(path);
  bool deleted = false;
  const std::shared_ptr<Content> content = held(key, deleted);
  if (deleted) return fail(ENOENT);
  if (!content) {
    struct stat below;
    if (below_.linkStat(path, below) != 0) return -1;
    if (S_ISDIR(below.st_mode)) return fail(EISDIR);
  }
  if (mayChangeEntries(key) != 0) return -1;
  names_[key] = nullptr;
  return 0;
}

int OverlayDisk::makeDirectory(const std::string&, mode_t) {
  return fail(EPERM);  // the program makes no directories
}

// Lists the lower names first, without the deleted ones, then the overlay's own files. A remade or
// rewritten lower file is already in `listed` and is not given twice.
int OverlayDisk::listDirectory(const std::string& directory,
                               const std::function<void(std::string_view)>& each) {
  const std::string prefix = absolute(directory) == "/" ? "/" : absolute(directory) + "/";
  std::set<std::string> listed;
  const int status = below_.listDirectory(directory, [&](std::string_view name) {
    bool deleted = false;
    held(prefix + std::string(name), deleted);
    listed.emplace(name);
    if (!deleted) each(name);
  });
  if (status != 0) return -1;
  for (const auto& [key, content] : names_) {
    if (!content || !key.starts_with(prefix)) continue;
    const std::string name = key.substr(prefix.size());
    // Only direct entries count: under "/w/", the key "/w/SUB/NEW.TXT" leaves "SUB/NEW.TXT", whose
    // slash rules it out.
    if (name.find('/') == std::string::npos && !listed.contains(name)) each(name);
  }
  return 0;
}

int OverlayDisk::lock(int file, int) { return handle(file) == nullptr ? -1 : 0; }

ssize_t OverlayDisk::copyRange(int, std::int64_t, int, std::int64_t, std::size_t) {
  return fail(ENOSYS);  // the caller copies by reading and writing
}

// A deleted name has no content and a file only renamed is unchanged, so neither is listed; a
// renamed file with changed bytes appears under its present name.
std::vector<OverlayDisk::Change> OverlayDisk::changes() {
  std::vector<std::pair<std::uint64_t, std::string>> order;
  for (const auto& [key, content] : names_) {
    if (content && content->changed) order.emplace_back(content->order, key);
  }
  // The map runs by name, so the pairs are sorted by change number, which comes first in them.
  std::sort(order.begin(), order.end());
  std::vector<Change> result;
  for (const auto& [when, key] : order) {
    const Content& content = *names_.at(key);
    Change change;
    change.path =
        key.starts_with(workingDirectory_ + "/") ? key.substr(workingDirectory_.size() + 1) : key;
    change.from = std::min(content.firstChange, content.size());
    std::string below;
    if (change.from < content.kept) {
      below = readBelow(below_, content.below, change.from,
                        static_cast<std::size_t>(content.kept - change.from));
    }
    const auto tailFrom =
        static_cast<std::size_t>(std::max<std::int64_t>(change.from - content.kept, 0));
    // For an 11-byte file with text appended, `from` and `kept` are both 11, so the bytes are the
    // whole tail.
    change.bytes = below + content.tail.substr(std::min(tailFrom, content.tail.size()));
    result.push_back(std::move(change));
  }
  return result;
}

}  // namespace kestrail
