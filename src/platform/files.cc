#include "platform/files.h"

#include <dirent.h>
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
#include "platform/file_faults.h"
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
// Append looks this far back from the end for the end marker.
constexpr std::int64_t kEndMarkerWindow = 128;

int gWritesUntilFailure = 0;
int gFailureNumber = kDiskFull;

// The write seam: counts every write call and raises when the chosen one comes.
void countWrite(const std::string& host) {
  if (gWritesUntilFailure > 0 && --gWritesUntilFailure == 0) raiseError(gFailureNumber, host);
}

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

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Raises the number of errno `err` for an operation on `host`. ENOENT means 53 when only the
// file is missing and 76 when a directory of its path is; every other errno keeps its own.
[[noreturn]] void raiseFailure(int err, const std::string& host) {
  if (err == ENOENT) {
    raiseErrno(err, host, isDirectory(parentOf(host)) ? MissingPart::file : MissingPart::directory);
  }
  raiseErrno(err, host);
}

// Closes `file`; a planned close fault still closes it, then reports the failure.
int closeDescriptor(int file) {
  const bool fails = faulted(FileOperation::close);
  const int err = errno;
  const int result = ::close(file);
  if (fails) {
    errno = err;
    return -1;
  }
  return result;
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

// Directory names resolved case-blind since the current request began, by parent and name: a
// request looks each up once; the next request, or a change the program makes, looks again.
std::map<std::string, std::string>& resolvedDirectories() {
  static std::map<std::string, std::string> all;
  return all;
}

// The program changed the entries of `directory`.
void changedDirectory(const std::string& directory) {
  forgetDirectoryListing(directory);
  resolvedDirectories().clear();
}

// `name` with its directories resolved and its last part as spelled; "" when that part is no
// plain name. Where the file is there as spelled, this is what hostPath gives, without a look-up
// of the file's own name.
std::string spelledHostPath(std::string_view name);

std::string resolvedName(std::string_view name) {
  if (name.empty()) raiseError(kBadFileName);
  return hostPath(name);
}

std::int64_t lengthOf(int file, const std::string& host) {
  struct stat st;
  if (faulted(FileOperation::stat) || ::fstat(file, &st) != 0) raiseErrno(errno, host);
  return st.st_size;
}

std::string readAt(int file, const std::string& host, std::int64_t position, std::size_t count) {
  if (position < 1) raiseError(kBadRecordNumber, host);
  std::string result(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = faulted(FileOperation::read)
                    ? -1
                    : ::pread(file, result.data() + done, count - done,
                              static_cast<off_t>(position - 1 + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseErrno(errno, host);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  result.resize(done);
  return result;
}

void writeAll(int fd, const std::string& host, std::string_view bytes,
              std::optional<std::int64_t> position) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = faulted(FileOperation::write) ? -1
                : position
                    ? ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(*position + static_cast<std::int64_t>(done)))
                    : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      raiseErrno(errno, host);
    }
    if (n == 0) raiseError(kDiskFull, host);  // nothing stored: the disk is full
    done += static_cast<std::size_t>(n);
  }
}

enum class Sharing { readers, exclusive };

struct OpenEntry {
  dev_t device;
  ino_t inode;
  Sharing sharing;
  const void* owner;
  std::function<void()> close;
};

}  // namespace

// Every file the program holds open, so that a conflicting second open can be refused and
// close-all can reach them all.
class OpenFileRegistry {
 public:
  static std::vector<OpenEntry>& entries() {
    static std::vector<OpenEntry> all;
    return all;
  }
  static bool heldForWriting(const struct stat& st) {
    return std::any_of(entries().begin(), entries().end(), [&st](const OpenEntry& entry) {
      return entry.device == st.st_dev && entry.inode == st.st_ino &&
             entry.sharing == Sharing::exclusive;
    });
  }
  static void refuseConflict(const struct stat& st, Sharing sharing, const std::string& host) {
    for (const OpenEntry& entry : entries()) {
      if (entry.device == st.st_dev && entry.inode == st.st_ino &&
          (sharing == Sharing::exclusive || entry.sharing == Sharing::exclusive)) {
        raiseError(kFileAlreadyOpen, host);
      }
    }
  }
  static void add(const struct stat& st, Sharing sharing, const void* owner,
                  std::function<void()> close) {
    entries().push_back({st.st_dev, st.st_ino, sharing, owner, std::move(close)});
  }
  static void remove(const void* owner) {
    auto& all = entries();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [owner](const OpenEntry& entry) { return entry.owner == owner; }),
              all.end());
  }

  // Opens `name` for reading (text or bytes), sets `host` to its host path and registers it for
  // `owner`. The name is tried as spelled under its resolved directories first: where the file
  // is there so, that is its host path, found without a look-up of its own name.
  static int openForReading(std::string_view name, std::string& host, const void* owner,
                            std::function<void()> close, struct stat& st) {
    host = spelledHostPath(name);
    int fd = -1;
    if (!host.empty()) {
      fd = faulted(FileOperation::open) ? -1 : ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0 && (host.empty() || nameIsAbsent(errno))) {
      const int err = errno;
      std::string resolved = resolvedName(name);
      if (resolved != host) {
        host = std::move(resolved);
        fd = faulted(FileOperation::open) ? -1 : ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
      } else {
        errno = err;  // the same file again would fail the same way
      }
    }
    if (fd < 0) raiseFailure(errno, host);
    if (faulted(FileOperation::stat) || ::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      raiseErrno(err, host);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      raiseError(kPathFileAccessError, host);
    }
    try {
      refuseConflict(st, Sharing::readers, host);
    } catch (...) {
      ::close(fd);
      throw;
    }
    add(st, Sharing::readers, owner, std::move(close));
    return fd;
  }

  // Opens `name` for writing with `flags` after the read-only and already-open tests and sets
  // `host` to its host path; the name is tried as spelled first, as for reading.
  static int openForWriting(std::string_view name, std::string& host, int flags, struct stat& st) {
    host = spelledHostPath(name);
    bool there = !host.empty() && !faulted(FileOperation::stat) && ::stat(host.c_str(), &st) == 0;
    if (!there && (host.empty() || nameIsAbsent(errno))) {
      int err = errno;
      std::string resolved = resolvedName(name);
      if (resolved != host) {
        host = std::move(resolved);
        there = !faulted(FileOperation::stat) && ::stat(host.c_str(), &st) == 0;
        err = errno;
      }
      errno = err;
    }
    bool creates = false;
    if (there) {
      if (S_ISDIR(st.st_mode) || isReadOnly(st)) raiseError(kPathFileAccessError, host);
      refuseConflict(st, Sharing::exclusive, host);
    } else if (errno != ENOENT) {
      raiseFailure(errno, host);
    } else {
      creates = true;
    }
    int fd = faulted(FileOperation::open) ? -1 : ::open(host.c_str(), flags | O_CLOEXEC, 0666);
    if (creates) changedDirectory(parentOf(host));
    if (fd < 0) raiseFailure(errno, host);
    if (faulted(FileOperation::stat) || ::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      raiseErrno(err, host);
    }
    return fd;
  }
};

// ---- TextReader

TextReader::TextReader(std::string_view name, EndMarker endMarker) : endMarker_(endMarker) {
  struct stat st;
  file_ = OpenFileRegistry::openForReading(
      name, host_, this, [this] { close(); }, st);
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
  for (;;) {
    ssize_t n = faulted(FileOperation::read) ? -1 : ::read(file_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      buffer_.clear();
      raiseErrno(err, host_);
    }
    buffer_.resize(static_cast<std::size_t>(n));
    // Only a Ctrl-Z within the last bytes of the file can be the end marker of a DOS file.
    const std::int64_t markerFrom =
        endMarker_ == EndMarker::firstCtrlZ ? 0 : identity_.size - kEndMarkerWindow - bufferStart_;
    markerPosition_ =
        std::min(buffer_.view().find(
                     kCtrlZ, static_cast<std::size_t>(std::max<std::int64_t>(markerFrom, 0))),
                 buffer_.size());
    if (n == 0) ended_ = true;
    return n > 0;
  }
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
  if (faulted(FileOperation::seek) || ::lseek(file_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    raiseErrno(errno, host_);
  }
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

void TextReader::skipBuffered(std::size_t count) {
  if (count == 0) return;
  bufferPosition_ += std::min(count, markerPosition_ - bufferPosition_);
  atLineStart_ = true;
}

void TextReader::close() {
  if (file_ < 0) return;
  OpenFileRegistry::remove(this);
  const int file = file_;
  file_ = -1;
  buffer_.clear();
  bufferPosition_ = 0;
  if (closeDescriptor(file) != 0) raiseErrno(errno, host_);
}

bool TextReader::isOpen() const { return file_ >= 0; }

// ---- TextWriter

TextWriter::TextWriter(std::string_view name, WriteMode mode) {
  struct stat st;
  int flags = mode == WriteMode::create ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT);
  int fd = OpenFileRegistry::openForWriting(name, host_, flags, st);
  try {
    std::int64_t length = S_ISREG(st.st_mode) ? st.st_size : 0;
    if (mode == WriteMode::append && length > 0) {
      std::int64_t window = std::min(length, kEndMarkerWindow);
      std::string tail(static_cast<std::size_t>(window), '\0');
      ssize_t n = faulted(FileOperation::read)
                      ? -1
                      : ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(length - window));
      if (n < 0) raiseErrno(errno, host_);
      std::size_t marker = tail.find(kCtrlZ);
      if (marker != std::string::npos && static_cast<ssize_t>(marker) < n) {
        // The marker is cut away at the first write: an append that writes nothing leaves the
        // file as it was.
        length = length - window + static_cast<std::int64_t>(marker);
        markerCutPending_ = true;
      }
    }
    // A regular file is written at the place kept here; anything else from its end.
    positioned_ = S_ISREG(st.st_mode);
    if (mode == WriteMode::append && !positioned_ &&
        (faulted(FileOperation::seek) || ::lseek(fd, 0, SEEK_END) < 0) && errno != ESPIPE) {
      raiseErrno(errno, host_);
    }
    lengthAtOpen_ = length;
    file_ = fd;
  } catch (...) {
    ::close(fd);
    throw;
  }
  OpenFileRegistry::add(st, Sharing::exclusive, this, [this] { close(); });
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
  int fd = file_;
  if (faulted(FileOperation::truncate) || ::ftruncate(fd, static_cast<off_t>(lengthAtOpen_)) != 0) {
    raiseErrno(errno, host_);
  }
  if (!positioned_ && (faulted(FileOperation::seek) || ::lseek(fd, 0, SEEK_END) < 0)) {
    raiseErrno(errno, host_);
  }
}

void TextWriter::writePending(std::size_t count) {
  if (count == 0) return;
  try {
    cutEndMarker();
    writeAll(file_, host_, pending_.view().substr(0, count), writeAt());
  } catch (const DosError&) {
    pending_.clear();  // a failed write loses its text rather than failing again at close
    throw;
  }
  pending_.dropFront(count);
  handedOn_ += static_cast<std::int64_t>(count);
}

void TextWriter::flushPending() { writePending(pending_.size()); }

void TextWriter::put(std::string_view text, std::string_view lineEnd) {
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
  cutEndMarker();
  writeAll(file_, host_, text, writeAt());
  handedOn_ += static_cast<std::int64_t>(text.size());
  writeAll(file_, host_, lineEnd, writeAt());
  handedOn_ += static_cast<std::int64_t>(lineEnd.size());
}

void TextWriter::writeText(std::string_view text) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  countWrite(host_);
  std::size_t lineEnd = text.find_last_of("\r\n");
  column_ = lineEnd == std::string_view::npos ? column_ + text.size() : text.size() - lineEnd - 1;
  put(text, "");
}

void TextWriter::writeLine(std::string_view text) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  countWrite(host_);
  column_ = 0;
  put(text, "\r\n");
}

void TextWriter::writeLines(std::string_view lines) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  if (gWritesUntilFailure > 0) {
    // The write seam counts lines, so they are handed on one by one while it is set.
    while (!lines.empty()) {
      const std::size_t end = std::min(lines.find("\r\n"), lines.size());
      writeLine(lines.substr(0, end));
      lines.remove_prefix(std::min(end + 2, lines.size()));
    }
    return;
  }
  column_ = 0;
  put(lines, "");
}

void TextWriter::nextPrintZone() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  std::size_t blanks = 14 - column_ % 14;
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
  OpenFileRegistry::remove(this);
  if (closeDescriptor(file) != 0 && failure == 0) failure = errorNumberFromErrno(errno);
  if (failure != 0) raiseError(failure, host_);
}

void TextWriter::syncToDisk() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  flushPending();
  if (faulted(FileOperation::write) || (diskSyncsOn() && ::fdatasync(file_) != 0))
    raiseErrno(errno, host_);
}

bool TextWriter::isOpen() const { return file_ >= 0; }

// ---- BinaryFile

BinaryFile::BinaryFile(std::string_view name) {
  struct stat st;
  int fd = OpenFileRegistry::openForWriting(name, host_, O_RDWR | O_CREAT, st);
  file_ = fd;
  OpenFileRegistry::add(st, Sharing::exclusive, this, [this] { close(); });
}

BinaryFile::~BinaryFile() {
  try {
    close();
  } catch (const DosError&) {
  }
}

std::int64_t BinaryFile::length() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return lengthOf(file_, host_);
}

std::string BinaryFile::read(std::int64_t position, std::size_t count) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return readAt(file_, host_, position, count);
}

void BinaryFile::write(std::int64_t position, std::string_view text) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  if (position < 1) raiseError(kBadRecordNumber, host_);
  countWrite(host_);
  writeAll(file_, host_, text, position - 1);
}

void BinaryFile::close() {
  if (file_ < 0) return;
  OpenFileRegistry::remove(this);
  const int file = file_;
  file_ = -1;
  // Every write went straight to the system; nothing is buffered.
  if (closeDescriptor(file) != 0) raiseErrno(errno, host_);
}

bool BinaryFile::isOpen() const { return file_ >= 0; }

// ---- ByteReader

ByteReader::ByteReader(std::string_view name) {
  struct stat st;
  file_ = OpenFileRegistry::openForReading(
      name, host_, this, [this] { close(); }, st);
}

ByteReader::~ByteReader() {
  try {
    close();
  } catch (const DosError&) {
  }
}

std::int64_t ByteReader::length() {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return lengthOf(file_, host_);
}

std::string ByteReader::read(std::int64_t position, std::size_t count) {
  if (file_ < 0) raiseError(kBadFileNumber, host_);
  return readAt(file_, host_, position, count);
}

void ByteReader::close() {
  if (file_ < 0) return;
  OpenFileRegistry::remove(this);
  const int file = file_;
  file_ = -1;
  if (closeDescriptor(file) != 0) raiseErrno(errno, host_);
}

// ---- Operations on names

void closeAllFiles() {
  auto& all = OpenFileRegistry::entries();
  std::optional<DosError> failure;
  while (!all.empty()) {
    const void* owner = all.back().owner;
    std::function<void()> close = all.back().close;
    try {
      close();
    } catch (const DosError& error) {
      if (!failure) failure = error;
    }
    OpenFileRegistry::remove(owner);
  }
  // Every file is closed first; then the first failure is reported.
  if (failure) throw *failure;
}

void deleteFile(std::string_view name) {
  std::string host = resolvedName(name);
  struct stat st;
  if (faulted(FileOperation::stat) || ::lstat(host.c_str(), &st) != 0) raiseFailure(errno, host);
  if (S_ISDIR(st.st_mode) || isReadOnly(st)) raiseError(kPathFileAccessError, host);
  changedDirectory(parentOf(host));
  if (faulted(FileOperation::remove) || ::unlink(host.c_str()) != 0) raiseFailure(errno, host);
}

namespace {

// The file to be moved must exist and be writable (a link counts as its own).
void checkMovableSource(const std::string& fromHost) {
  struct stat st;
  if (faulted(FileOperation::stat) || ::lstat(fromHost.c_str(), &st) != 0) {
    raiseFailure(errno, fromHost);
  }
  if (isReadOnly(st) && !S_ISLNK(st.st_mode)) raiseError(kPathFileAccessError, fromHost);
}

// True when the name a file is moved to exists; a failure to look other than its absence
// raises.
bool moveTargetExists(const std::string& toHost, struct stat& target) {
  if (faulted(FileOperation::stat)) raiseErrno(errno, toHost);
  if (::lstat(toHost.c_str(), &target) == 0) return true;
  if (errno != ENOENT) raiseFailure(errno, toHost);
  return false;
}

// Renames, telling the caches of both directories; `from` was there a moment ago, so a missing
// part now belongs to the new name's path.
void moveFile(const std::string& fromHost, const std::string& toHost) {
  changedDirectory(parentOf(fromHost));
  changedDirectory(parentOf(toHost));
  if (faulted(FileOperation::rename) || ::rename(fromHost.c_str(), toHost.c_str()) != 0) {
    if (errno == ENOENT) raiseErrno(ENOENT, toHost, MissingPart::directory);
    raiseErrno(errno, toHost);
  }
}

}  // namespace

void renameFile(std::string_view from, std::string_view to) {
  std::string fromHost = resolvedName(from);
  std::string toHost = resolvedName(to);
  checkMovableSource(fromHost);
  struct stat target;
  if (moveTargetExists(toHost, target)) raiseError(kFileAlreadyExists, toHost);
  moveFile(fromHost, toHost);
}

void replaceFile(std::string_view from, std::string_view to) {
  std::string fromHost = resolvedName(from);
  std::string toHost = resolvedName(to);
  checkMovableSource(fromHost);
  struct stat target;
  if (moveTargetExists(toHost, target) && (S_ISDIR(target.st_mode) || isReadOnly(target))) {
    raiseError(kPathFileAccessError, toHost);
  }
  int fd = faulted(FileOperation::open) ? -1 : ::open(fromHost.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) raiseFailure(errno, fromHost);
  int synced = faulted(FileOperation::write) ? -1 : diskSyncsOn() ? ::fsync(fd) : 0;
  int syncError = errno;
  ::close(fd);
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
  if (newHost != toHost && (faulted(FileOperation::remove) || ::unlink(toHost.c_str()) != 0) &&
      errno != ENOENT) {
    raiseFailure(errno, toHost);
  }
}

void truncateFile(std::string_view name, std::int64_t length) {
  std::string host = resolvedName(name);
  if (length < 0) raiseError(kIllegalFunctionCall, host);
  struct stat st;
  if (faulted(FileOperation::stat) || ::stat(host.c_str(), &st) != 0) raiseFailure(errno, host);
  if (S_ISDIR(st.st_mode) || isReadOnly(st)) raiseError(kPathFileAccessError, host);
  if (faulted(FileOperation::truncate) ||
      ::truncate(host.c_str(), static_cast<off_t>(length)) != 0) {
    raiseFailure(errno, host);
  }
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

}  // namespace

std::string hostPath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return path;
  bool absolute = path.front() == '/';
  bool trailingSlash = path.size() > 1 && path.back() == '/';

  std::vector<std::string> components;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) components.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }

  std::string resolved = absolute ? "/" : "";
  bool directoryExists = true;  // once a component is missing, nothing below it can exist
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::optional<std::string> chosen = component;
    if (directoryExists && component != "." && component != "..") {
      // A directory's name is looked up once a request, in its parent's kept listing when there
      // is one; a file name, which is mostly spelled as it stands, is tried as it stands first.
      const bool last = i + 1 == components.size() && !trailingSlash;
      const std::string known = last ? std::string() : resolved + '/' + component;
      if (!last) {
        if (auto found = resolvedDirectories().find(known); found != resolvedDirectories().end()) {
          resolved = joinPath(resolved, found->second);
          continue;
        }
      }
      std::shared_ptr<const DirectoryListing> listing;
      if (!last) listing = keptListing(resolved);
      struct stat st;
      const std::string exact = joinPath(resolved, component);
      if (listing) {
        chosen = spellingIn(*listing, component);
      } else if (faulted(FileOperation::stat) || ::lstat(exact.c_str(), &st) != 0) {
        // Only a missing name is looked for under another letter case; any other failure is
        // the caller's.
        if (!nameIsAbsent(errno)) raiseFailure(errno, exact);
        listing = listDirectory(resolved);
        chosen = listing ? spellingIn(*listing, component) : std::nullopt;
      }
      directoryExists = chosen.has_value();
      if (!last && chosen) resolvedDirectories().emplace(known, *chosen);
    }
    resolved = joinPath(resolved, chosen.value_or(component));
  }
  if (trailingSlash && resolved.back() != '/') resolved += '/';
  return resolved;
}

bool fileExists(std::string_view name) {
  const std::string host = resolvedName(name);
  struct stat st;
  if (!faulted(FileOperation::stat) && ::stat(host.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  raiseFailure(errno, host);
}

void writeFileAtomically(std::string_view name, std::string_view bytes) {
  const std::string host = resolvedName(name);
  const std::string work = host + ".NEW";
  int fd = faulted(FileOperation::open)
               ? -1
               : ::open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) raiseFailure(errno, work);
  try {
    writeAll(fd, work, bytes, std::nullopt);
    if (faulted(FileOperation::write) || (diskSyncsOn() && ::fdatasync(fd) != 0)) {
      raiseErrno(errno, work);
    }
  } catch (...) {
    ::close(fd);
    changedDirectory(parentOf(work));
    ::unlink(work.c_str());
    throw;
  }
  const bool closeFails = faulted(FileOperation::close);
  const int closeError = errno;
  if (::close(fd) != 0 || closeFails) {
    changedDirectory(parentOf(work));
    ::unlink(work.c_str());
    raiseErrno(closeFails ? closeError : errno, work);
  }
  changedDirectory(parentOf(work));
  changedDirectory(parentOf(host));
  if (faulted(FileOperation::rename) || ::rename(work.c_str(), host.c_str()) != 0) {
    const int err = errno;
    changedDirectory(parentOf(work));
    ::unlink(work.c_str());
    raiseErrno(err, host);
  }
}

bool opensForReading(const struct stat& attributes) {
  if (!S_ISREG(attributes.st_mode) || OpenFileRegistry::heldForWriting(attributes)) return false;
  static const uid_t user = ::geteuid();
  static const gid_t group = ::getegid();
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> all(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(all.size()), all.data());
    all.resize(static_cast<std::size_t>(std::max(count, 0)));
    return all;
  }();
  if (user == 0) return true;  // the superuser reads every regular file
  if (attributes.st_uid == user) return (attributes.st_mode & S_IRUSR) != 0;
  if (attributes.st_gid == group ||
      std::find(groups.begin(), groups.end(), attributes.st_gid) != groups.end()) {
    return (attributes.st_mode & S_IRGRP) != 0;
  }
  return (attributes.st_mode & S_IROTH) != 0;
}

void forgetResolvedDirectories() { resolvedDirectories().clear(); }

namespace {

std::string spelledHostPath(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "";
  if (slash == std::string_view::npos) return std::string(last);
  std::string directory = hostPath(name.substr(0, slash + 1));
  if (directory.back() != '/') directory += '/';
  return directory + std::string(last);
}

}  // namespace

void raiseListingFailure(int err, const std::string& directory) {
  if (!nameIsAbsent(err)) raiseErrno(err, directory);
}

void failNthWrite(int n, int errorNumber) {
  gWritesUntilFailure = n;
  gFailureNumber = errorNumber;
}

}  // namespace kestrail
