#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/directory_cache.h"
#include "platform/dos_error.h"
#include "platform/text.h"

namespace kestrail {

namespace {

constexpr char kCtrlZ = 0x1A;
// Written text is held until this much is pending, then handed on up to a page boundary of the
// file: the system copies whole pages fastest.
constexpr std::size_t kWriteBufferSize = std::size_t{64} * 1024;
constexpr std::int64_t kPageSize = 4096;
constexpr std::size_t kDirectWriteSize = std::size_t{1} << 20;  // written from where it lies
constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;
// Lines at least this long are copied from file to file within the system (copyLines).
constexpr std::size_t kCopyAtLeast = std::size_t{16} * 1024;
// The block size within which a copy can share blocks (the file systems that can use 4 KiB or
// a multiple of it).
constexpr std::int64_t kSharedBlock = 4096;
// A run of lines to copy is copied once it is this long.
constexpr std::size_t kCopyRun = std::size_t{256} * 1024;
// Append looks this far back from the end for the end marker.
constexpr std::int64_t kEndMarkerWindow = 128;

std::string joinPath(const std::string& directory, const std::string& component) {
  if (directory.empty()) return component;
  if (directory.back() == '/') return directory + component;
  return directory + "/" + component;
}

std::string parentOf(const std::string& host) {
  std::string path = host;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileIdentity identityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A path that is missing, runs through a file, or is no valid name names nothing that exists;
// every other failure to look at it is a failure of its own.
bool nameIsAbsent(int err) {
  return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG || err == ELOOP;
}

bool isReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

std::int64_t lengthOf(Disk& disk, int file, const std::string& host) {
  struct stat st;
  if (disk.statOpen(file, st) != 0) raiseErrno(errno, host);
  return st.st_size;
}

std::string readAt(Disk& disk, int file, const std::string& host, std::int64_t position,
                   std::size_t count) {
  if (position < 1) raiseError(kBadRecordNumber, host);
  std::string result(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = disk.readAt(file, result.data() + done, count - done,
                            position - 1 + static_cast<std::int64_t>(done));
    if (n < 0) raiseErrno(errno, host);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  result.resize(done);
  return result;
}

void writeAll(Disk& disk, int fd, const std::string& host, std::string_view bytes,
              std::optional<std::int64_t> position) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = position ? disk.writeAt(fd, bytes.data() + done, bytes.size() - done,
                                        *position + static_cast<std::int64_t>(done))
                         : disk.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) raiseErrno(errno, host);
    if (n == 0) raiseError(kDiskFull, host);  // nothing stored: the disk is full
    done += static_cast<std::size_t>(n);
  }
}

// Closes `file` and raises the failure of the close.
void closeOrRaise(Disk& disk, int file, const std::string& host) {
  if (disk.close(file) != 0) raiseErrno(errno, host);
}

}  // namespace

// ---- FileSystem

FileSystem::FileSystem(Disk& disk, Clock& clock)
    : disk_(disk), clock_(clock), directories_(disk, clock) {}

FileSystem::~FileSystem() {
  try {
    closeAllFiles();
  } catch (const DosError&) {
    // Nothing is left to report to.
  }
}

// Raises the number of errno `err` for an operation on `host`. ENOENT means 53 when only the
// file is missing and 76 when a directory of its path is; every other errno keeps its own.
void FileSystem::raiseFailure(int err, const std::string& host) {
  if (err == ENOENT) {
    struct stat st;
    const bool parentThere = disk_.stat(parentOf(host), st) == 0 && S_ISDIR(st.st_mode);
    raiseErrno(err, host, parentThere ? MissingPart::file : MissingPart::directory);
  }
  raiseErrno(err, host);
}

// The program changed the entries of `directory`.
void FileSystem::changedDirectory(const std::string& directory) {
  directories_.forget(directory);
  forgetResolvedDirectories();
}

void FileSystem::hide(const struct stat& attributes) {
  if (!isHidden(attributes)) hidden_.emplace_back(attributes.st_dev, attributes.st_ino);
}

void FileSystem::unhide(const struct stat& attributes) {
  std::erase(hidden_, std::pair<dev_t, ino_t>(attributes.st_dev, attributes.st_ino));
}

bool FileSystem::isHidden(const struct stat& attributes) const {
  return std::find(hidden_.begin(), hidden_.end(),
                   std::pair<dev_t, ino_t>(attributes.st_dev, attributes.st_ino)) != hidden_.end();
}

void FileSystem::refuseLink(std::string_view name) {
  const std::string host = hostPath(name);
  struct stat st;
  if (disk_.linkStat(host, st) == 0 && S_ISLNK(st.st_mode)) {
    raiseError(kPathFileAccessError, host);
  }
}

void FileSystem::hideFile(std::string_view name) {
  struct stat st;
  if (disk_.linkStat(hostPath(name), st) == 0) hide(st);
}

void FileSystem::forgetAll() {
  directories_.forgetAll();
  forgetResolvedDirectories();
  forgetKnownFiles();
  hidden_.clear();
}

void FileSystem::beginRequest() {
  forgetResolvedDirectories();
  ++request_;
}

void FileSystem::forgetKnownFiles() {
  tails_.clear();
  kept_.clear();
}

void FileSystem::forgetKnownFile(const struct stat& attributes) {
  std::erase_if(tails_, [&attributes](const KnownTail& known) {
    return known.device == attributes.st_dev && known.inode == attributes.st_ino;
  });
  std::erase_if(kept_, [&attributes](const KeptText& kept) {
    return kept.seen.st_dev == attributes.st_dev && kept.seen.st_ino == attributes.st_ino;
  });
}

const std::string* FileSystem::knownTail(const struct stat& attributes) const {
  for (const KnownTail& known : tails_) {
    if (known.device == attributes.st_dev && known.inode == attributes.st_ino) {
      return known.length == attributes.st_size ? &known.tail : nullptr;
    }
  }
  return nullptr;
}

void FileSystem::rememberTail(KnownTail known) {
  constexpr std::size_t kMostTails = 64;
  std::erase_if(tails_, [&known](const KnownTail& other) {
    return other.device == known.device && other.inode == known.inode;
  });
  if (tails_.size() >= kMostTails) tails_.erase(tails_.begin());
  tails_.push_back(std::move(known));
}

namespace {

std::string resolvedName(FileSystem& files, std::string_view name) {
  if (name.empty()) raiseError(kBadFileName);
  return files.hostPath(name);
}

}  // namespace

// Every file the program holds open, so that a conflicting second open can be refused and
// close-all can reach them all.
class OpenFileRegistry {
 public:
  using Sharing = FileSystem::Sharing;

  static bool heldForWriting(const FileSystem& files, const struct stat& st) {
    return std::any_of(files.open_.begin(), files.open_.end(), [&st](const auto& entry) {
      return entry.device == st.st_dev && entry.inode == st.st_ino &&
             entry.sharing == Sharing::exclusive;
    });
  }
  static void refuseConflict(const FileSystem& files, const struct stat& st, Sharing sharing,
                             const std::string& host) {
    for (const auto& entry : files.open_) {
      if (entry.device == st.st_dev && entry.inode == st.st_ino &&
          (sharing == Sharing::exclusive || entry.sharing == Sharing::exclusive)) {
        raiseError(kFileAlreadyOpen, host);
      }
    }
  }
  static void add(FileSystem& files, const struct stat& st, Sharing sharing, const void* owner,
                  std::function<void()> close) {
    files.open_.push_back({st.st_dev, st.st_ino, sharing, owner, std::move(close)});
  }
  static void remove(FileSystem& files, const void* owner) {
    auto& all = files.open_;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [owner](const auto& entry) { return entry.owner == owner; }),
              all.end());
  }

  // Opens `name` for reading (text or bytes), sets `host` to its host path and registers it for
  // `owner`. The name is tried as spelled under its resolved directories first: where the file
  // is there so, that is its host path, found without a look-up of its own name.
  static int openForReading(FileSystem& files, std::string_view name, std::string& host,
                            const void* owner, std::function<void()> close, struct stat& st) {
    Disk& disk = files.disk();
    host = files.spelledHostPath(name);
    int fd = -1;
    if (!host.empty()) fd = disk.open(host, O_RDONLY, 0);
    if (fd < 0 && (host.empty() || nameIsAbsent(errno))) {
      const int err = errno;
      std::string resolved = resolvedName(files, name);
      if (resolved != host) {
        host = std::move(resolved);
        fd = disk.open(host, O_RDONLY, 0);
      } else {
        errno = err;  // the same file again would fail the same way
      }
    }
    if (fd < 0) files.raiseFailure(errno, host);
    if (disk.statOpen(fd, st) != 0) {
      int err = errno;
      disk.close(fd);
      raiseErrno(err, host);
    }
    if (S_ISDIR(st.st_mode)) {
      disk.close(fd);
      raiseError(kPathFileAccessError, host);
    }
    try {
      refuseConflict(files, st, Sharing::readers, host);
    } catch (...) {
      disk.close(fd);
      throw;
    }
    add(files, st, Sharing::readers, owner, std::move(close));
    return fd;
  }

  // Opens `name` for writing with `flags` and sets `host` to its host path; the name is tried
  // as spelled first, as for reading. A directory or a read-only file raises 75, a file this
  // program holds open 55, before anything is written. `created` tells whether the open made
  // the file. An existing file is opened first and then looked at; only an open that empties
  // the file (O_TRUNC) looks first, so that a read-only file is never emptied.
  static int openForWriting(FileSystem& files, std::string_view name, std::string& host, int flags,
                            struct stat& st, bool* created = nullptr) {
    if ((flags & O_TRUNC) != 0) return openEmptying(files, name, host, flags, st, created);
    Disk& disk = files.disk();
    const int existing = flags & ~O_CREAT;
    host = files.spelledHostPath(name);
    int fd = host.empty() ? -1 : disk.open(host, existing, 0);
    if (fd < 0 && (host.empty() || nameIsAbsent(errno))) {
      int err = errno;
      std::string resolved = resolvedName(files, name);
      if (resolved != host) {
        host = std::move(resolved);
        fd = disk.open(host, existing, 0);
        err = errno;
      }
      errno = err;
    }
    bool creates = false;
    if (fd < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
      creates = true;
      fd = disk.open(host, existing | O_CREAT | O_EXCL, 0666);
      // A link to nothing is followed and its target made, as an open that creates does.
      if (fd < 0 && errno == EEXIST) fd = disk.open(host, existing | O_CREAT, 0666);
      files.changedDirectory(parentOf(host));
    }
    if (fd < 0) refuseFailedOpen(files, host, errno, creates);
    if (disk.statOpen(fd, st) != 0) {
      int err = errno;
      disk.close(fd);
      raiseErrno(err, host);
    }
    if (!creates) {
      try {
        refuseWriting(files, st, host);
      } catch (...) {
        disk.close(fd);
        throw;
      }
    }
    if (created != nullptr) *created = creates;
    return fd;
  }

 private:
  // A file that is there but must not be written: a directory or read-only (75), or one this
  // program holds open (55).
  static void refuseWriting(const FileSystem& files, const struct stat& st,
                            const std::string& host) {
    if (S_ISDIR(st.st_mode) || isReadOnly(st)) raiseError(kPathFileAccessError, host);
    refuseConflict(files, st, Sharing::exclusive, host);
  }

  // An open for writing failed with `err`: a file that is there and must not be written raises
  // its refusal, as it would have before any open; anything else raises `err`.
  [[noreturn]] static void refuseFailedOpen(FileSystem& files, const std::string& host, int err,
                                            bool creating) {
    if (err == EISDIR) raiseError(kPathFileAccessError, host);
    struct stat st;
    if (!creating && err != ENOENT && files.disk().stat(host, st) == 0)
      refuseWriting(files, st, host);
    files.raiseFailure(err, host);
  }

  // The open that empties the file: the read-only and already-open tests come first.
  static int openEmptying(FileSystem& files, std::string_view name, std::string& host, int flags,
                          struct stat& st, bool* created) {
    Disk& disk = files.disk();
    host = files.spelledHostPath(name);
    bool there = !host.empty() && disk.stat(host, st) == 0;
    if (!there && (host.empty() || nameIsAbsent(errno))) {
      int err = errno;
      std::string resolved = resolvedName(files, name);
      if (resolved != host) {
        host = std::move(resolved);
        there = disk.stat(host, st) == 0;
        err = errno;
      }
      errno = err;
    }
    bool creates = false;
    if (there) {
      refuseWriting(files, st, host);
    } else if (errno != ENOENT) {
      files.raiseFailure(errno, host);
    } else {
      creates = true;
    }
    int fd = disk.open(host, flags, 0666);
    if (creates) files.changedDirectory(parentOf(host));
    if (fd < 0) files.raiseFailure(errno, host);
    if (created != nullptr) *created = creates;
    if (disk.statOpen(fd, st) != 0) {
      int err = errno;
      disk.close(fd);
      raiseErrno(err, host);
    }
    return fd;
  }
};

// ---- TextReader

TextReader::TextReader(FileSystem& files, std::string_view name, EndMarker endMarker)
    : files_(files), endMarker_(endMarker) {
  struct stat st;
  file_ = OpenFileRegistry::openForReading(
      files, name, host_, this, [this] { close(); }, st);
  identity_ = identityOf(st);
}

TextReader::~TextReader() {
  try {
    close();
  } catch (const DosError&) {
    // A destructor cannot report; callers that care close explicitly.
  }
}

bool TextReader::fillBuffer() {
  if (ended_) return false;
  if (bufferPosition_ < buffer_.size()) return true;
  bufferStart_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.resize(kReadBufferSize);
  bufferPosition_ = 0;
  ssize_t n = files_.disk().read(file_, buffer_.data(), buffer_.size());
  if (n < 0) {
    int err = errno;
    buffer_.clear();
    raiseErrno(err, host_);
  }
  buffer_.resize(static_cast<std::size_t>(n));
  // Only a Ctrl-Z within the last bytes of the file can be the end marker of a DOS file.
  const std::int64_t markerFrom =
      endMarker_ == EndMarker::firstCtrlZ ? 0 : identity_.size - kEndMarkerWindow - bufferStart_;
  markerPosition_ = std::min(
      buffer_.view().find(kCtrlZ, static_cast<std::size_t>(std::max<std::int64_t>(markerFrom, 0))),
      buffer_.size());
  if (n == 0) ended_ = true;
  return n > 0;
}

bool TextReader::endsAtCtrlZ() const {
  if (endMarker_ == EndMarker::firstCtrlZ) return true;
  return atLineStart_ && position() + kEndMarkerWindow >= identity_.size;
}

int TextReader::peekByte() {
  while (fillBuffer()) {
    char c = buffer_[bufferPosition_];
    if (c == kCtrlZ && endsAtCtrlZ()) {
      ended_ = true;  // nothing after the end marker is ever read
    } else if (c == '\0') {
      ++bufferPosition_;
    } else {
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

bool TextReader::atEnd() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return peekByte() == -1;
}

std::string TextReader::readLine() {
  if (atEnd()) raiseError(kInputPastEnd, host_);
  std::string line;
  while (fillBuffer()) {
    // Ordinary bytes are taken in runs; only the four special ones need a decision.
    std::size_t run = bufferPosition_;
    while (run < buffer_.size() && buffer_[run] != '\r' && buffer_[run] != '\n' &&
           buffer_[run] != '\0' && buffer_[run] != kCtrlZ) {
      ++run;
    }
    if (run > bufferPosition_) atLineStart_ = false;
    line.append(buffer_, bufferPosition_, run - bufferPosition_);
    bufferPosition_ = run;
    if (run == buffer_.size()) continue;
    char c = buffer_[bufferPosition_];
    if (c == '\0') {
      ++bufferPosition_;
    } else if (c == kCtrlZ) {
      if (endsAtCtrlZ()) {
        ended_ = true;
      } else {
        ++bufferPosition_;  // an ordinary byte of the line
        line += c;
        atLineStart_ = false;
      }
    } else {
      // CR LF, a lone CR and a lone LF each end the line.
      ++bufferPosition_;
      atLineStart_ = true;
      if (c == '\r' && peekByte() == '\n') ++bufferPosition_;
      return line;
    }
  }
  atLineStart_ = true;
  return line;
}

std::int64_t TextReader::position() const {
  return bufferStart_ + static_cast<std::int64_t>(bufferPosition_);
}

void TextReader::seek(std::int64_t offset) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  if (offset < 0) raiseError(kBadRecordNumber, host_);
  if (files_.disk().seek(file_, offset, SEEK_SET) < 0) raiseErrno(errno, host_);
  buffer_.clear();
  bufferPosition_ = 0;
  bufferStart_ = offset;
  ended_ = false;
  atLineStart_ = true;
}

std::string_view TextReader::bufferedText() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  if (!fillBuffer()) return {};
  return buffer_.view().substr(bufferPosition_, markerPosition_ - bufferPosition_);
}

std::string_view TextReader::bytesSince(std::int64_t offset) const {
  if (offset < bufferStart_ || offset > position()) return {};
  return buffer_.view().substr(static_cast<std::size_t>(offset - bufferStart_),
                               static_cast<std::size_t>(position() - offset));
}

void TextReader::skipBuffered(std::size_t count) {
  if (count == 0) return;
  bufferPosition_ += std::min(count, markerPosition_ - bufferPosition_);
  atLineStart_ = true;
}

void TextReader::close() {
  if (file_ < 0) return;
  // A writer copying from this file copies while it still can.
  std::optional<DosError> failure;
  if (copyingTo_ != nullptr) {
    try {
      copyingTo_->endCopy();
    } catch (const DosError& error) {
      failure = error;
    }
  }
  OpenFileRegistry::remove(files_, this);
  const int file = file_;
  file_ = -1;
  buffer_.clear();
  bufferPosition_ = 0;
  closeOrRaise(files_.disk(), file, host_);
  if (failure) throw *failure;
}

bool TextReader::isOpen() const { return file_ >= 0; }

// ---- TextWriter

TextWriter::TextWriter(FileSystem& files, std::string_view name, WriteMode mode) : files_(files) {
  struct stat st;
  Disk& disk = files.disk();
  int flags = mode == WriteMode::create ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT);
  int fd = OpenFileRegistry::openForWriting(files, name, host_, flags, st, &nameUnsynced_);
  try {
    std::int64_t length = S_ISREG(st.st_mode) ? st.st_size : 0;
    tailKnown_ = S_ISREG(st.st_mode);
    if (mode == WriteMode::append && length > 0) {
      const std::int64_t window = std::min(length, kEndMarkerWindow);
      // The tail this program left the file with, while the file still has that length; else
      // read from the file.
      if (const std::string* known = files.knownTail(st)) {
        tail_ = *known;
      } else {
        tail_.assign(static_cast<std::size_t>(window), '\0');
        ssize_t n = disk.readAt(fd, tail_.data(), tail_.size(), length - window);
        if (n < 0) raiseErrno(errno, host_);
        if (n < window) tailKnown_ = false;
        tail_.resize(static_cast<std::size_t>(n));
      }
      std::size_t marker = tail_.find(kCtrlZ);
      if (marker != std::string::npos) {
        // The marker is cut away at the first write: an append that writes nothing leaves the
        // file as it was.
        length = length - window + static_cast<std::int64_t>(marker);
        tail_.resize(marker);
        markerCutPending_ = true;
      }
    }
    // A regular file is written at the place kept here; anything else from its end.
    positioned_ = S_ISREG(st.st_mode);
    if (mode == WriteMode::append && !positioned_ && disk.seek(fd, 0, SEEK_END) < 0 &&
        errno != ESPIPE) {
      raiseErrno(errno, host_);
    }
    lengthAtOpen_ = length;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    file_ = fd;
    // What this writer writes is told again at its close.
    files.forgetKnownFile(st);
  } catch (...) {
    disk.close(fd);
    throw;
  }
  OpenFileRegistry::add(files, st, OpenFileRegistry::Sharing::exclusive, this, [this] { close(); });
}

void TextWriter::handedOnBytes(std::string_view bytes) {
  if (!tailKnown_) return;
  const auto window = static_cast<std::size_t>(kEndMarkerWindow);
  if (bytes.size() >= window) {
    tail_.assign(bytes.substr(bytes.size() - window));
    return;
  }
  tail_ += bytes;
  if (tail_.size() > window) tail_.erase(0, tail_.size() - window);
}

TextWriter::~TextWriter() {
  try {
    close();
  } catch (const DosError&) {
    // A destructor cannot report; callers that care close explicitly.
  }
}

void TextWriter::cutEndMarker() {
  if (!markerCutPending_) return;
  markerCutPending_ = false;
  Disk& disk = files_.disk();
  if (disk.truncate(file_, lengthAtOpen_) != 0) raiseErrno(errno, host_);
  if (!positioned_ && disk.seek(file_, 0, SEEK_END) < 0) raiseErrno(errno, host_);
}

void TextWriter::writePending(std::size_t count) {
  if (count == 0) return;
  try {
    cutEndMarker();
    writeAll(files_.disk(), file_, host_, pending_.view().substr(0, count), writeAt());
  } catch (const DosError&) {
    pending_.clear();  // a failed write loses its text rather than failing again at close
    tailKnown_ = false;
    throw;
  }
  handedOnBytes(pending_.view().substr(0, count));
  pending_.dropFront(count);
  handedOn_ += static_cast<std::int64_t>(count);
}

void TextWriter::flushPending() {
  endCopy();
  writePending(pending_.size());
}

void TextWriter::put(std::string_view text, std::string_view lineEnd) {
  endCopy();  // what is written follows the run
  if (text.size() < kDirectWriteSize) {
    pending_ += text;
    pending_ += lineEnd;
    if (pending_.size() >= kWriteBufferSize) {
      const std::int64_t end =
          lengthAtOpen_ + handedOn_ + static_cast<std::int64_t>(pending_.size());
      writePending(pending_.size() - static_cast<std::size_t>(end % kPageSize));
    }
    return;
  }
  // A huge text (a subject line of megabytes, say) is written from where it lies.
  flushPending();
  tailKnown_ = false;  // known again below once all of it is written
  cutEndMarker();
  writeAll(files_.disk(), file_, host_, text, writeAt());
  handedOn_ += static_cast<std::int64_t>(text.size());
  writeAll(files_.disk(), file_, host_, lineEnd, writeAt());
  handedOn_ += static_cast<std::int64_t>(lineEnd.size());
  tail_.clear();
  tailKnown_ = positioned_;
  handedOnBytes(text);
  handedOnBytes(lineEnd);
}

void TextWriter::writeText(std::string_view text) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  std::size_t lineEnd = text.find_last_of("\r\n");
  column_ = lineEnd == std::string_view::npos ? column_ + text.size() : text.size() - lineEnd - 1;
  put(text, "");
}

void TextWriter::writeLine(std::string_view text) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  column_ = 0;
  put(text, "\r\n");
}

void TextWriter::writeLines(std::string_view lines) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  column_ = 0;
  put(lines, "");
}

void TextWriter::copyLines(TextReader& source, std::string_view lines, std::int64_t offset) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  column_ = 0;
  const bool followsOn =
      copySource_ == &source && copyFrom_ + static_cast<std::int64_t>(copyLength_) == offset;
  if (!followsOn) {
    // A short piece on its own is cheaper written with what comes next. A copy pays where the
    // file system can share the source's blocks, which needs both places at the same offset
    // within a block; elsewhere the system copies the bytes page by page, which costs more
    // than writing them from where they were just read (a 50 MB file: 72 ms against 54 ms of
    // processor time on ext4).
    const std::int64_t to = lengthAtOpen_ + handedOn_ + static_cast<std::int64_t>(pending_.size());
    if (lines.size() < kCopyAtLeast || !copies_ || !positioned_ || source.file_ < 0 ||
        (offset - to) % kSharedBlock != 0) {
      put(lines, "");
      return;
    }
    endCopy();
    flushPending();
    copySource_ = &source;
    source.copyingTo_ = this;
    copyFrom_ = offset;
  }
  copyLength_ += lines.size();
  handedOnBytes(lines);  // nothing is written before the run
  // Copied while what was just read is still near at hand.
  if (copyLength_ >= kCopyRun) endCopy();
}

void TextWriter::endCopy() {
  if (copySource_ == nullptr) return;
  TextReader& source = *copySource_;
  copySource_ = nullptr;
  source.copyingTo_ = nullptr;
  const std::size_t length = copyLength_;
  copyLength_ = 0;
  Disk& disk = files_.disk();
  try {
    cutEndMarker();
    std::size_t done = 0;
    while (done < length && copies_) {
      const ssize_t n = disk.copyRange(source.file_, copyFrom_ + static_cast<std::int64_t>(done),
                                       file_, lengthAtOpen_ + handedOn_, length - done);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                    errno == EBADF)) {
        copies_ = false;  // read and written from now on
        break;
      }
      if (n < 0) raiseErrno(errno, host_);
      if (n == 0) break;  // the source is shorter now
      done += static_cast<std::size_t>(n);
      handedOn_ += n;
    }
    if (done < length) {
      writeFromSource(source, copyFrom_ + static_cast<std::int64_t>(done), length - done);
    }
  } catch (const DosError&) {
    tailKnown_ = false;
    throw;
  }
}

// Reads `count` bytes at `from` of `source` and writes them: what a copy within the system
// would have done. A source that has grown shorter gives what it still holds.
void TextWriter::writeFromSource(TextReader& source, std::int64_t from, std::size_t count) {
  Disk& disk = files_.disk();
  std::string piece(std::min(count, kReadBufferSize), '\0');
  while (count > 0) {
    const ssize_t n = disk.readAt(source.file_, piece.data(), std::min(count, piece.size()), from);
    if (n < 0) raiseErrno(errno, source.host_);
    if (n == 0) {
      tailKnown_ = false;  // the tail kept is of bytes that did not go out
      return;
    }
    writeAll(disk, file_, host_, std::string_view(piece).substr(0, static_cast<std::size_t>(n)),
             writeAt());
    handedOn_ += n;
    from += n;
    count -= static_cast<std::size_t>(n);
  }
}

void TextWriter::nextPrintZone() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  std::size_t blanks = 14 - column_ % 14;
  endCopy();
  pending_.append(blanks, ' ');
  column_ += blanks;
  if (pending_.size() >= kWriteBufferSize) flushPending();
}

void TextWriter::close() {
  if (file_ < 0) return;
  int failure = 0;
  try {
    flushPending();
  } catch (const DosError& error) {
    failure = error.number();
  }
  const int file = file_;
  file_ = -1;
  column_ = 0;
  OpenFileRegistry::remove(files_, this);
  if (files_.disk().close(file) != 0 && failure == 0) failure = errorNumberFromErrno(errno);
  if (failure != 0) raiseError(failure, host_);
  // A marker still to be cut is still in the file, beyond the tail kept here.
  if (tailKnown_ && positioned_ && !markerCutPending_) {
    files_.rememberTail({device_, inode_, length(), std::move(tail_)});
  }
  tail_.clear();
}

void TextWriter::syncToDisk() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  flushPending();
  if (files_.disk().syncData(file_) != 0) raiseErrno(errno, host_);
  // A file this writer created is on the disk only once its name is.
  if (nameUnsynced_) {
    files_.syncDirectoryOf(host_);
    nameUnsynced_ = false;
  }
}

bool TextWriter::isOpen() const { return file_ >= 0; }

// ---- BinaryFile

BinaryFile::BinaryFile(FileSystem& files, std::string_view name, MissingFile missing)
    : files_(files) {
  struct stat st;
  const int flags = missing == MissingFile::create ? (O_RDWR | O_CREAT) : O_RDWR;
  int fd = OpenFileRegistry::openForWriting(files, name, host_, flags, st);
  file_ = fd;
  lengthAtOpen_ = st.st_size;
  files.forgetKnownFile(st);  // its bytes may change anywhere
  OpenFileRegistry::add(files, st, OpenFileRegistry::Sharing::exclusive, this, [this] { close(); });
}

BinaryFile::~BinaryFile() {
  try {
    close();
  } catch (const DosError&) {
  }
}

std::int64_t BinaryFile::length() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return lengthOf(files_.disk(), file_, host_);
}

std::string BinaryFile::read(std::int64_t position, std::size_t count) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return readAt(files_.disk(), file_, host_, position, count);
}

void BinaryFile::write(std::int64_t position, std::string_view text) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  if (position < 1) raiseError(kBadRecordNumber, host_);
  writeAll(files_.disk(), file_, host_, text, position - 1);
}

void BinaryFile::syncToDisk() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  if (files_.disk().syncData(file_) != 0) raiseErrno(errno, host_);
}

void BinaryFile::close() {
  if (file_ < 0) return;
  OpenFileRegistry::remove(files_, this);
  const int file = file_;
  file_ = -1;
  // Every write went straight to the system; nothing is buffered.
  closeOrRaise(files_.disk(), file, host_);
}

bool BinaryFile::isOpen() const { return file_ >= 0; }

// ---- ByteReader

ByteReader::ByteReader(FileSystem& files, std::string_view name) : files_(files) {
  struct stat st;
  file_ = OpenFileRegistry::openForReading(
      files, name, host_, this, [this] { close(); }, st);
}

ByteReader::~ByteReader() {
  try {
    close();
  } catch (const DosError&) {
  }
}

std::int64_t ByteReader::length() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return lengthOf(files_.disk(), file_, host_);
}

std::string ByteReader::read(std::int64_t position, std::size_t count) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return readAt(files_.disk(), file_, host_, position, count);
}

void ByteReader::close() {
  if (file_ < 0) return;
  OpenFileRegistry::remove(files_, this);
  const int file = file_;
  file_ = -1;
  closeOrRaise(files_.disk(), file, host_);
}

// ---- Operations on names

void FileSystem::closeAllFiles() {
  std::optional<DosError> failure;
  while (!open_.empty()) {
    const void* owner = open_.back().owner;
    std::function<void()> close = open_.back().close;
    try {
      close();
    } catch (const DosError& error) {
      if (!failure) failure = error;
    }
    OpenFileRegistry::remove(*this, owner);
  }
  // Every file is closed first; then the first failure is reported.
  if (failure) throw *failure;
}

void FileSystem::deleteFile(std::string_view name) {
  forgetKnownFiles();
  std::string host = resolvedName(*this, name);
  struct stat st;
  if (disk_.linkStat(host, st) != 0) raiseFailure(errno, host);
  if (S_ISDIR(st.st_mode) || isReadOnly(st)) raiseError(kPathFileAccessError, host);
  changedDirectory(parentOf(host));
  if (disk_.unlink(host) != 0) raiseFailure(errno, host);
  unhide(st);
}

// The file to be moved must exist and be writable (a link counts as its own).
void FileSystem::checkMovableSource(const std::string& fromHost) {
  struct stat st;
  if (disk_.linkStat(fromHost, st) != 0) raiseFailure(errno, fromHost);
  if (isReadOnly(st) && !S_ISLNK(st.st_mode)) raiseError(kPathFileAccessError, fromHost);
  unhide(st);  // under its new name it is no longer the program's own
}

// True when the name a file is moved to exists; a failure to look other than its absence
// raises.
bool FileSystem::moveTargetExists(const std::string& toHost, struct stat& target) {
  if (disk_.linkStat(toHost, target) == 0) return true;
  if (errno != ENOENT) raiseFailure(errno, toHost);
  return false;
}

// Renames, telling the caches of both directories; `from` was there a moment ago, so a missing
// part now belongs to the new name's path.
void FileSystem::moveFile(const std::string& fromHost, const std::string& toHost) {
  forgetKnownFiles();
  changedDirectory(parentOf(fromHost));
  changedDirectory(parentOf(toHost));
  if (disk_.rename(fromHost, toHost) != 0) {
    if (errno == ENOENT) raiseErrno(ENOENT, toHost, MissingPart::directory);
    raiseErrno(errno, toHost);
  }
}

void FileSystem::renameFile(std::string_view from, std::string_view to) {
  std::string fromHost = resolvedName(*this, from);
  std::string toHost = resolvedName(*this, to);
  checkMovableSource(fromHost);
  struct stat target;
  if (moveTargetExists(toHost, target)) raiseError(kFileAlreadyExists, toHost);
  moveFile(fromHost, toHost);
  syncParentOf(toHost);
  if (parentOf(fromHost) != parentOf(toHost)) syncParentOf(fromHost);
}

void FileSystem::replaceFile(std::string_view from, std::string_view to) {
  std::string fromHost = resolvedName(*this, from);
  std::string toHost = resolvedName(*this, to);
  checkMovableSource(fromHost);
  struct stat target;
  if (moveTargetExists(toHost, target) && (S_ISDIR(target.st_mode) || isReadOnly(target))) {
    raiseError(kPathFileAccessError, toHost);
  }
  int fd = disk_.open(fromHost, O_RDONLY, 0);
  if (fd < 0) raiseFailure(errno, fromHost);
  int synced = disk_.syncFile(fd);
  int syncError = errno;
  disk_.close(fd);
  if (synced != 0) raiseErrno(syncError, fromHost);
  // The new file takes the name as the program spells it; an old one found under another
  // letter case goes once the new one is in place.
  const std::string spelled = hostPath(to);
  const std::size_t slash = spelled.rfind('/');
  std::string_view givenName = to;
  givenName = givenName.substr(givenName.find_last_of("\\/") + 1);
  const std::string newHost =
      (slash == std::string::npos ? std::string() : spelled.substr(0, slash + 1)) +
      std::string(givenName);
  moveFile(fromHost, newHost);
  changedDirectory(parentOf(toHost));
  if (newHost != toHost && disk_.unlink(toHost) != 0 && errno != ENOENT) {
    raiseFailure(errno, toHost);
  }
  // The file is in its place on the disk before the program counts on it.
  syncParentOf(newHost);
}

void FileSystem::truncateFile(std::string_view name, std::int64_t length) {
  forgetKnownFiles();
  std::string host = resolvedName(*this, name);
  if (length < 0) raiseError(kIllegalFunctionCall, host);
  struct stat st;
  if (disk_.linkStat(host, st) != 0) raiseFailure(errno, host);
  if (!S_ISREG(st.st_mode) || isReadOnly(st)) raiseError(kPathFileAccessError, host);
  const int fd = disk_.open(host, O_WRONLY | O_NOFOLLOW, 0);
  if (fd < 0) raiseFailure(errno, host);
  const int cut = disk_.truncate(fd, length);
  const int err = errno;
  disk_.close(fd);
  if (cut != 0) raiseFailure(err, host);
}

void FileSystem::syncFile(std::string_view name) {
  const std::string host = resolvedName(*this, name);
  const int fd = disk_.open(host, O_RDONLY, 0);
  if (fd < 0) raiseFailure(errno, host);
  const int synced = disk_.syncData(fd);
  const int err = errno;
  disk_.close(fd);
  if (synced != 0) raiseErrno(err, host);
}

void FileSystem::syncDirectoryOf(std::string_view name) { syncParentOf(resolvedName(*this, name)); }

void FileSystem::syncParentOf(const std::string& host) {
  const std::string directory = parentOf(host);
  if (disk_.syncDirectory(directory) != 0) raiseErrno(errno, directory);
}

namespace {

// The entry of `listing` that a path component names: the one spelled exactly so, else the
// byte-wise smallest of those that match it case-blind; nullopt when none does.
std::optional<std::string> spellingIn(const DirectoryListing& listing,
                                      const std::string& component) {
  const std::vector<std::uint32_t> spellings = listing.spellings(upperCase(component));
  if (spellings.empty()) return std::nullopt;
  for (std::uint32_t entry : spellings) {
    if (listing.name(entry) == component) return component;
  }
  return std::string(listing.name(spellings.front()));
}

// The components of a path with "\" read as "/".
std::vector<std::string> pathComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) components.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return components;
}

}  // namespace

std::string FileSystem::hostPath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return path;
  bool absolute = path.front() == '/';
  bool trailingSlash = path.size() > 1 && path.back() == '/';
  const std::vector<std::string> components = pathComponents(path);

  std::string resolved = absolute ? "/" : "";
  bool directoryExists = true;  // once a component is missing, nothing below it can exist
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::optional<std::string> chosen = component;
    if (directoryExists && component != "." && component != "..") {
      // A directory's name is looked up once a request, in its parent's kept listing when there
      // is one; a file name, which is mostly spelled as it stands, is tried as it stands first.
      const bool last = i + 1 == components.size() && !trailingSlash;
      std::string known;
      if (!last) {
        known.reserve(resolved.size() + component.size() + 1);
        known += resolved;
        known += '/';
        known += component;
      }
      if (!last) {
        if (auto found = resolved_.find(known); found != resolved_.end()) {
          resolved = joinPath(resolved, found->second);
          continue;
        }
      }
      std::shared_ptr<const DirectoryListing> listing;
      if (!last) {
        if (auto parent = listedParents_.find(resolved); parent != listedParents_.end()) {
          listing = parent->second;
        } else {
          listing = directories_.kept(resolved);
          if (listing) listedParents_.emplace(resolved, listing);
        }
      }
      struct stat st;
      const std::string exact = joinPath(resolved, component);
      if (listing) {
        chosen = spellingIn(*listing, component);
      } else if (disk_.linkStat(exact, st) != 0) {
        // Only a missing name is looked for under another letter case; any other failure is
        // the caller's.
        if (!nameIsAbsent(errno)) raiseFailure(errno, exact);
        listing = directories_.list(resolved);
        chosen = listing ? spellingIn(*listing, component) : std::nullopt;
      }
      directoryExists = chosen.has_value();
      if (!last && chosen) resolved_.emplace(known, *chosen);
    }
    resolved = joinPath(resolved, chosen.value_or(component));
  }
  if (trailingSlash && resolved.back() != '/') resolved += '/';
  return resolved;
}

bool FileSystem::fileExists(std::string_view name) {
  const std::string host = resolvedName(*this, name);
  struct stat st;
  if (disk_.stat(host, st) == 0) return true;
  if (errno == ENOENT) return false;
  raiseFailure(errno, host);
}

void FileSystem::writeFileAtomically(std::string_view name, std::string_view bytes) {
  forgetKnownFiles();
  const std::string host = resolvedName(*this, name);
  const std::string work = host + ".NEW";
  // The work file is the program's own: a link put in its place is never followed.
  int fd = disk_.open(work, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (fd < 0) raiseFailure(errno, work);
  changedDirectory(parentOf(work));
  try {
    writeAll(disk_, fd, work, bytes, std::nullopt);
    if (disk_.syncData(fd) != 0) raiseErrno(errno, work);
  } catch (...) {
    disk_.close(fd);
    disk_.unlink(work);
    throw;
  }
  if (disk_.close(fd) != 0) {
    const int err = errno;
    disk_.unlink(work);
    raiseErrno(err, work);
  }
  changedDirectory(parentOf(host));
  if (disk_.rename(work, host) != 0) {
    const int err = errno;
    disk_.unlink(work);
    raiseErrno(err, host);
  }
}

bool FileSystem::opensForReading(const struct stat& attributes) const {
  if (!S_ISREG(attributes.st_mode) || OpenFileRegistry::heldForWriting(*this, attributes)) {
    return false;
  }
  return permitsReading(attributes);
}

bool FileSystem::permitsWritingIn(const struct stat& attributes) const {
  return user_.grants(attributes, Access::changeEntries);
}

bool FileSystem::permitsReading(const struct stat& attributes) const {
  return user_.grants(attributes, Access::read);
}

// `name` with its directories resolved and its last part as spelled; "" when that part is no
// plain name. Where the file is there as spelled, this is what hostPath gives, without a look-up
// of the file's own name.
std::string FileSystem::spelledHostPath(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "";
  if (slash == std::string_view::npos) return std::string(last);
  std::string directory = hostPath(name.substr(0, slash + 1));
  if (directory.back() != '/') directory += '/';
  return directory + std::string(last);
}

// ---- Kept files

namespace {

bool sameStamp(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

constexpr std::size_t kMostKeptFiles = 16;

}  // namespace

// Whether the program's own open files let `kept` be opened `how` as it stands.
bool FileSystem::keptIsGood(const KeptText& kept, KeptOpen how) const {
  if (how == KeptOpen::read) return !OpenFileRegistry::heldForWriting(*this, kept.seen);
  if (!kept.writable) return false;
  return std::none_of(open_.begin(), open_.end(), [&kept](const OpenEntry& entry) {
    return entry.device == kept.seen.st_dev && entry.inode == kept.seen.st_ino;
  });
}

std::shared_ptr<const std::string> FileSystem::keptText(std::string_view name, KeptOpen how,
                                                        std::size_t most, const RecentStat& seen) {
  auto known = std::find_if(kept_.begin(), kept_.end(),
                            [name](const KeptText& kept) { return kept.name == name; });
  if (known != kept_.end() && keptIsGood(*known, how)) {
    if (request_ != 0 && known->checkedIn == request_) return known->bytes;
    if (known->settled) {
      const std::string host = spelledHostPath(name);
      struct stat now;
      const bool looked = !seen.path.empty() && seen.path == host ? (now = seen.attributes, true)
                                                                  : disk_.stat(host, now) == 0;
      if (looked && host == known->host && sameStamp(known->seen, now)) {
        known->checkedIn = request_;
        return known->bytes;
      }
    }
  }
  if (known != kept_.end()) kept_.erase(known);
  KeptText fresh{std::string(name), {},     {}, how == KeptOpen::createForWriting, false,
                 request_,          nullptr};
  std::shared_ptr<const std::string> bytes = readKeptText(name, how, most, fresh);
  if (bytes) {
    fresh.bytes = bytes;
    if (kept_.size() >= kMostKeptFiles) kept_.erase(kept_.begin());
    kept_.push_back(std::move(fresh));
  }
  return bytes;
}

// Opens, reads whole and closes the file for keptText; fills in what `kept` is to know of it.
std::shared_ptr<const std::string> FileSystem::readKeptText(std::string_view name, KeptOpen how,
                                                            std::size_t most, KeptText& kept) {
  const std::int64_t readAt = clock_.realNanoseconds();
  struct stat st;
  int fd = -1;
  if (how == KeptOpen::read) {
    const int owner = 0;  // registered only while it is read here
    fd = OpenFileRegistry::openForReading(
        *this, name, kept.host, &owner, [] {}, st);
    OpenFileRegistry::remove(*this, &owner);
  } else {
    fd = OpenFileRegistry::openForWriting(*this, name, kept.host, O_RDWR | O_CREAT, st);
  }
  std::shared_ptr<std::string> bytes;
  try {
    if (S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) <= most) {
      // One read more than the file's length shows where it ends.
      bytes = std::make_shared<std::string>(static_cast<std::size_t>(st.st_size) + 1, '\0');
      std::size_t done = 0;
      while (true) {
        const ssize_t n = disk_.read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0) raiseErrno(errno, kept.host);
        done += static_cast<std::size_t>(n);
        if (n == 0 || done < bytes->size()) break;
        if (bytes->size() > most) {  // it grew beyond what is kept
          bytes.reset();
          break;
        }
        bytes->resize(bytes->size() * 2);
      }
      if (bytes) bytes->resize(done);
    }
  } catch (...) {
    disk_.close(fd);
    throw;
  }
  closeOrRaise(disk_, fd, kept.host);
  kept.seen = st;
  kept.settled =
      bytes && static_cast<std::int64_t>(bytes->size()) == st.st_size && isSettled(st, readAt);
  return bytes;
}

// ---- TextLines

TextLines::TextLines(std::string_view text, std::string name)
    : text_(text.substr(0, std::min(text.find(kCtrlZ), text.size()))), name_(std::move(name)) {}

bool TextLines::atEnd() {
  while (position_ < text_.size() && text_[position_] == '\0') ++position_;
  return position_ >= text_.size();
}

std::string TextLines::readLine() {
  if (atEnd()) raiseError(kInputPastEnd, name_);
  std::string line;
  while (position_ < text_.size()) {
    const std::size_t run = text_.find_first_of(std::string_view("\r\n\0", 3), position_);
    const std::size_t end = run == std::string_view::npos ? text_.size() : run;
    line.append(text_.substr(position_, end - position_));
    position_ = end;
    if (position_ == text_.size()) break;
    const char c = text_[position_++];
    if (c == '\0') continue;
    if (c == '\r' && !atEnd() && text_[position_] == '\n') ++position_;
    return line;
  }
  return line;
}

void raiseListingFailure(int err, const std::string& directory) {
  if (!nameIsAbsent(err)) raiseErrno(err, directory);
}

}  // namespace kestrail
