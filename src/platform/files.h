#pragma once
// Files in the system's four open modes, with the DOS conventions of text lines and errors.
//
// Names are host paths in which "\" is read as "/"; every path component is found without
// regard to ASCII letter case (an exact match wins, otherwise the byte-wise smallest of the
// case-insensitive matches). A created file gets its last component exactly as spelled.
// A file whose owner-write permission bit is clear is read-only: opening it for writing,
// appending or binary access, deleting or renaming it raises error 75, also for root.
// Opening a file that is already open in a conflicting way (any open for writing) raises 55.
// Every failure raises DosError with the number mapped from errno and the host path of the file
// concerned.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aligned_buffer.h"
#include "platform/clock.h"
#include "platform/directory_cache.h"
#include "platform/disk.h"
#include "platform/dos_error.h"
#include "platform/permissions.h"

namespace kestrail {

class OpenFileRegistry;
class TextWriter;

// A stat the caller made of `path` a moment ago (a file-name search makes one of every name it
// yields), which the next look at the same file may take instead of making its own.
struct RecentStat {
  std::string path;  // "" when there is none
  struct stat attributes {};
};

// The longest file the program keeps whole (FileSystem::keptText); longer ones are streamed.
inline constexpr std::size_t kMostKeptBytes = std::size_t{1} << 20;

// How a kept file is opened when it has to be read (FileSystem::keptText).
enum class KeptOpen {
  read,              // as TextReader opens it: 53 when it is missing
  createForWriting,  // as an append TextWriter or a BinaryFile opens it: a missing file is
                     // created empty, a read-only one raises 75, one this program holds open 55
};

// The file layer of one run over a disk: the files it holds open, the directory names it has
// resolved and the directory listings it keeps. Made once by the program's entry (or a test)
// and passed by reference to everything that opens or names a file.
class FileSystem {
 public:
  FileSystem(Disk& disk, Clock& clock);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  Disk& disk() { return disk_; }
  Clock& clock() { return clock_; }
  DirectoryCache& directories() { return directories_; }

  // Closes every file the program holds open; later use of a closed file raises 52.
  void closeAllFiles();

  // Whether opening a file with these attributes for reading succeeds as it stands: a regular
  // file that the permission bits let this program read and that it does not hold open for
  // writing. A listing takes a file's length from its search instead of opening it when so.
  bool opensForReading(const struct stat& attributes) const;
  // Whether the permission bits of a file with these attributes let this program read it (the
  // superuser reads every file).
  bool permitsReading(const struct stat& attributes) const;
  // Whether the permission bits of a directory with these attributes let this program create,
  // rename and delete names in it (write and search permission; the superuser may always).
  bool permitsWritingIn(const struct stat& attributes) const;

  // Deletes a file: 53 when it does not exist, 75 when read-only.
  void deleteFile(std::string_view name);
  // Renames `from` to `to`: 53 when `from` is missing, 58 when `to` exists, 75 when `from` is
  // read-only, 74 across file systems.
  void renameFile(std::string_view from, std::string_view to);
  // Puts `from` in the place of `to` in one step, so `to` is never missing: `from` is flushed
  // to the disk first, then renamed over `to` (which may exist). A read-only `to` raises 75, as
  // deleting it would.
  void replaceFile(std::string_view from, std::string_view to);
  // Cuts a file back to `length` bytes (used to remove a half-written message). A symbolic
  // link is never followed: it raises 75.
  void truncateFile(std::string_view name, std::int64_t length);
  // True when `name` exists, false when it (or a directory of its path) does not; any other
  // failure to look raises its error.
  bool fileExists(std::string_view name);
  // Makes `name` hold exactly `bytes` in one step: written to name + ".NEW", put on the disk
  // and renamed over `name`, so `name` holds either the old or the new bytes, never a part.
  void writeFileAtomically(std::string_view name, std::string_view bytes);
  // Puts the bytes of the file `name` on the disk (fdatasync).
  void syncFile(std::string_view name);
  // Puts the entries of the directory that holds `name` on the disk, so that a file created,
  // renamed or deleted there before survives a power cut.
  void syncDirectoryOf(std::string_view name);

  // The host path for a program-built name: "\" read as "/", every existing component found
  // without regard to letter case; components that do not exist are kept as spelled.
  std::string hostPath(std::string_view name);
  // Directory names are looked up once and then taken as found until this is called (at the
  // start of every request) or the program changes a directory's entries.
  void forgetResolvedDirectories() {
    resolved_.clear();
    listedParents_.clear();
  }
  // A request begins: it sees the directories as they are now (forgetResolvedDirectories), and
  // each kept file is looked at again (one stat) the first time the request asks for it. Before
  // the first request, every ask for a kept file looks at it.
  void beginRequest();

  // The whole content of a small file that the program reads again and again (the sysop's
  // trailer and information text, the route table), opened as `how` says and read whole, or
  // nullptr (the file opened, checked and closed again) when it is longer than `most` bytes:
  // the caller then reads it as a stream. The bytes are kept for the run with the file's
  // device, inode, size and modification and change times to the nanosecond: a later call in
  // the same request gives them again without looking at the disk, and a call in a later
  // request after one stat that shows the file unchanged, provided it was read long enough
  // after its last change that a change since would show (the rule of the directory listings,
  // platform/directory_cache.h). A stat shows a chmod or a rename too (the change time), so
  // the file opens as before as long as it is unchanged. `seen` is a stat of the file the
  // caller made a moment ago, taken instead of a new one when it is of the same path.
  // Raises what opening and reading it would raise; the program's own writes to the file, and
  // every deletion, rename and cut of a file, drop what is kept.
  std::shared_ptr<const std::string> keptText(std::string_view name, KeptOpen how, std::size_t most,
                                              const RecentStat& seen = {});
  // Forgets every resolved name, kept listing, kept file and hidden file: a run starts with
  // none. (A file hidden by an earlier run is gone or taken again, and its inode may since
  // belong to another file.)
  void forgetAll();

  // The program's own files (the run lock, the journal, a claimed batch) are never found by a
  // file-name search, wherever the files directory points: `attributes` is the stat of one.
  // A hidden file that is deleted or renamed is hidden no more (its name may be the sysop's
  // now, and its inode may be taken by another file).
  void hide(const struct stat& attributes);
  void unhide(const struct stat& attributes);
  bool isHidden(const struct stat& attributes) const;
  // The program's own scratch names (KESTRAIL.TMP, ROTATE.TMP, MSGXCH.BAD.TMP) are never
  // followed: a symbolic link standing there raises 75 naming it, before anything is written.
  void refuseLink(std::string_view name);
  // Hides the file `name` names now, when it is there.
  void hideFile(std::string_view name);

 private:
  friend class OpenFileRegistry;
  friend class TextWriter;
  friend class BinaryFile;
  enum class Sharing { readers, exclusive };
  struct OpenEntry {
    dev_t device;
    ino_t inode;
    Sharing sharing;
    const void* owner;
    std::function<void()> close;
  };
  void changedDirectory(const std::string& directory);
  // The program changed a file's bytes or names in a way a kept file or a known tail cannot
  // follow: all of them are dropped.
  void forgetKnownFiles();
  void forgetKnownFile(const struct stat& attributes);
  // The last bytes (at most the window of the end marker) of a file the program appended to,
  // with its length when it was closed: the next append to it finds its end marker in them
  // while the file still has that length.
  struct KnownTail {
    dev_t device;
    ino_t inode;
    std::int64_t length;
    std::string tail;
  };
  const std::string* knownTail(const struct stat& attributes) const;
  void rememberTail(KnownTail known);
  struct KeptText {
    std::string name;  // as the program names it
    std::string host;  // the host path it was read under
    struct stat seen;  // the open file's stat when it was read
    bool writable;     // an open for writing succeeded as it was then
    bool settled;      // read long enough after its last change to be kept beyond the request
    std::uint64_t checkedIn;  // the request that last saw it unchanged
    std::shared_ptr<const std::string> bytes;
  };
  bool keptIsGood(const KeptText& kept, KeptOpen how) const;
  std::shared_ptr<const std::string> readKeptText(std::string_view name, KeptOpen how,
                                                  std::size_t most, KeptText& kept);
  std::string spelledHostPath(std::string_view name);
  [[noreturn]] void raiseFailure(int err, const std::string& host);
  void moveFile(const std::string& fromHost, const std::string& toHost);
  void syncParentOf(const std::string& host);
  void checkMovableSource(const std::string& fromHost);
  bool moveTargetExists(const std::string& toHost, struct stat& target);
  Disk& disk_;
  Clock& clock_;
  DirectoryCache directories_;
  std::vector<OpenEntry> open_;
  // Directory names resolved case-blind since the current request began, by parent and name.
  std::map<std::string, std::string> resolved_;
  // The kept listings of the directories those names were looked up in, seen unchanged since
  // the current request began.
  std::map<std::string, std::shared_ptr<const DirectoryListing>> listedParents_;
  std::vector<std::pair<dev_t, ino_t>> hidden_;
  std::vector<KnownTail> tails_;
  std::vector<KeptText> kept_;
  std::uint64_t request_ = 0;  // counts the requests begun; 0 before the first
  ProcessUser user_;
};

// Which file a name stood for when it was opened: device, inode, size and modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Where a text file ends besides its physical end.
enum class EndMarker {
  firstCtrlZ,    // at its first Ctrl-Z
  dosEndOfFile,  // at a Ctrl-Z that starts a line within its last 128 bytes; any other Ctrl-Z
                 // is an ordinary byte of its line
};

// Reads text lines: a line ends at CR LF, at a lone CR or at a lone LF, so files from DOS and
// from Linux editors read alike; NUL bytes are dropped; the file ends at its physical end or at
// its end marker. Lines have no length limit; the file is streamed.
class TextReader {
 public:
  // Opens `name` for reading; a missing file raises 53 (76 when a directory is missing).
  TextReader(FileSystem& files, std::string_view name, EndMarker endMarker = EndMarker::firstCtrlZ);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // True when no further character can be read before the end. Raises 52 when closed.
  bool atEnd();
  // The next line without its line end. Raises 62 when atEnd() is already true.
  std::string readLine();
  // The offset in the file of the next byte to be read: after readLine, the start of a line.
  std::int64_t position() const;
  // Reading goes on from `offset`, which is taken as the start of a line.
  void seek(std::int64_t offset);
  // The file as it was when opened.
  const FileIdentity& identity() const { return identity_; }
  void close();  // a second close does nothing
  bool isOpen() const;

  // For scans that pass over whole lines without building them (platform/line_scan.h): the
  // bytes read ahead and not yet taken, as they lie in the file (NULs and line ends included),
  // up to the first Ctrl-Z that may end the file. Reads the next block when none are left;
  // empty only at the end. The view lasts until the next call that reads; its first byte lies
  // at position().
  std::string_view bufferedText();
  // Takes the first `count` bytes of bufferedText() unread; the caller knows they end a line.
  void skipBuffered(std::size_t count);
  // The bytes from `offset` up to position() as they lie in the file, when they are all still
  // read ahead; else "". For a check of how a line just read lies in the file.
  std::string_view bytesSince(std::int64_t offset) const;

 private:
  friend class OpenFileRegistry;
  friend class TextWriter;  // copies from a reader's file
  FileSystem& files_;
  int peekByte();            // -1 at the end
  bool fillBuffer();         // false at the physical end or after the end marker
  bool endsAtCtrlZ() const;  // whether the Ctrl-Z at the position ends the file
  std::string host_;         // the host path, named by every error this file raises
  int file_ = -1;            // the system's descriptor of the open file, -1 when closed
  EndMarker endMarker_ = EndMarker::firstCtrlZ;
  FileIdentity identity_;
  bool ended_ = false;
  bool atLineStart_ = true;
  AlignedBuffer buffer_;  // the part of the file read ahead
  std::size_t bufferPosition_ = 0;
  std::size_t markerPosition_ =
      0;                          // the first Ctrl-Z in buffer_ that may end the file, or its size
  std::int64_t bufferStart_ = 0;  // the file offset of buffer_[0]
  TextWriter* copyingTo_ = nullptr;  // a writer keeps a run of this file to copy
};

// The lines of a text held in memory, read exactly as TextReader reads them from a file
// (EndMarker::firstCtrlZ): a line ends at CR LF, a lone CR or a lone LF, NULs are dropped, the
// text ends at its first Ctrl-Z. `text` must outlive the reader.
class TextLines {
 public:
  // `name` is the host path that an error of reading past the end names.
  TextLines(std::string_view text, std::string name);
  bool atEnd();
  // The next line without its line end. Raises 62 when atEnd() is already true.
  std::string readLine();

 private:
  std::string_view text_;
  std::string name_;
  std::size_t position_ = 0;
};

enum class WriteMode { create, append };

// Writes text: lines end with CR LF, items on one line follow each other directly, print zones
// are 14 characters wide. `create` empties an existing file; `append` creates a missing one and
// otherwise writes after the existing content, or from the first Ctrl-Z within its last 128
// bytes (the end marker and what follows it are cut away at the first write, so an append that
// writes nothing leaves the file byte for byte as it was).
class TextWriter {
 public:
  // Opens `name` in `mode`; 75 when it is read-only, 55 when this program has it open already.
  TextWriter(FileSystem& files, std::string_view name, WriteMode mode);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void writeText(std::string_view text);  // no line end
  void writeLine(std::string_view text);  // text + CR LF
  // Whole lines that already end in CR LF and hold no other CR or LF: the same bytes and the
  // same count of writes as writeLine for each of them, handed on in one piece.
  void writeLines(std::string_view lines);
  // The same for lines read from `source` that lie there unchanged at `offset`: a long run of
  // them that lies at the same place within a 4 KiB block in both files is copied from file to
  // file within the system (copy_file_range), so that a file system that can share blocks
  // (XFS, Btrfs) shares them and the bytes never pass through this program again. Lines that follow
  // on in `source` join the run, which is copied in one call when anything else is written, the
  // writer closes or `source` does. Where the system cannot copy (another file system, no such
  // call, a file that is no regular one) the run is read back from `source` and written. A file
  // changed while it is sent goes out as a read of it during the change would give it.
  void copyLines(TextReader& source, std::string_view lines, std::int64_t offset);
  // Copies the run copyLines is keeping, if any.
  void endCopy();
  // Pads with 1 to 14 blanks to the next multiple of 14 counted from the start of the line.
  void nextPrintZone();
  // Length of the file in bytes when it was opened (after the Ctrl-Z rule of append).
  std::int64_t lengthAtOpen() const { return lengthAtOpen_; }
  // Length of the file with everything written so far.
  std::int64_t length() const {
    return lengthAtOpen_ + handedOn_ + static_cast<std::int64_t>(pendingBytes());
  }
  // Bytes written to this writer and not yet handed to the system.
  std::size_t pendingBytes() const { return pending_.size() + copyLength_; }
  // Writes what is buffered and waits until the file's data is on the disk.
  void syncToDisk();
  // Writes what is still buffered and closes; raises the first failure, still closed after it.
  void close();
  bool isOpen() const;

 private:
  friend class OpenFileRegistry;
  // Hands `text` and `lineEnd` on in order: buffered while short, written at once when long.
  void put(std::string_view text, std::string_view lineEnd);
  void flushPending();
  void writePending(std::size_t count);  // the first `count` bytes of pending_
  void cutEndMarker();  // before the first bytes written: the end marker and what follows go
  std::string host_;
  int file_ = -1;  // the system's descriptor of the open file, -1 when closed
  std::int64_t lengthAtOpen_ = 0;
  std::int64_t handedOn_ = 0;  // bytes handed to the system since the open
  bool positioned_ = false;    // written at lengthAtOpen_ + handedOn_, not where the system is
  FileSystem& files_;
  std::optional<std::int64_t> writeAt() const {
    return positioned_ ? std::optional<std::int64_t>(lengthAtOpen_ + handedOn_) : std::nullopt;
  }
  bool markerCutPending_ = false;
  bool nameUnsynced_ = false;  // created by this writer; its directory not yet synced
  bool copies_ = true;         // copyLines copies within the system until it once cannot
  // The run of lines copyLines keeps: copyLength_ bytes at copyFrom_ of copySource_.
  TextReader* copySource_ = nullptr;
  std::int64_t copyFrom_ = 0;
  std::size_t copyLength_ = 0;
  void writeFromSource(TextReader& source, std::int64_t from, std::size_t count);
  // The file's last bytes (at most the end marker's window) as far as this writer knows them,
  // told to the FileSystem at the close so that the next append need not read them again.
  void handedOnBytes(std::string_view bytes);
  bool tailKnown_ = false;
  std::string tail_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::size_t column_ = 0;
  AlignedBuffer pending_;  // written text not yet handed to the system
};

enum class MissingFile { create, raise };

// Byte-addressed access, positions counting from 1. Opening creates a missing file, or raises
// 53 for it when asked to.
class BinaryFile {
 public:
  BinaryFile(FileSystem& files, std::string_view name, MissingFile missing = MissingFile::create);
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  std::int64_t length();  // the current length in bytes
  // The length when it was opened, without asking the system again.
  std::int64_t lengthAtOpen() const { return lengthAtOpen_; }
  // Exactly `count` bytes from `position` on (fewer only at the physical end).
  std::string read(std::int64_t position, std::size_t count);
  // Writes the bytes of `text` at `position`: no length, no line end.
  void write(std::int64_t position, std::string_view text);
  // Waits until the file's data is on the disk.
  void syncToDisk();
  void close();
  bool isOpen() const;

 private:
  friend class OpenFileRegistry;
  FileSystem& files_;
  std::string host_;
  int file_ = -1;  // the system's descriptor of the open file, -1 when closed
  std::int64_t lengthAtOpen_ = 0;
};

// Read-only byte access for files that must not be created when missing (listing scans).
// Raises 53 when the file is missing. Positions count from 1.
class ByteReader {
 public:
  ByteReader(FileSystem& files, std::string_view name);
  ~ByteReader();
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  std::int64_t length();  // the current length in bytes
  // Exactly `count` bytes from `position` on (fewer only at the physical end).
  std::string read(std::int64_t position, std::size_t count);
  void close();

 private:
  friend class OpenFileRegistry;
  FileSystem& files_;
  std::string host_;
  int file_ = -1;  // the system's descriptor of the open file, -1 when closed
};

// For a directory that could not be opened for listing: one that is missing, not a directory,
// or whose path is no valid name holds nothing that can be found, and nothing is raised; any
// other failure (permission denied, an I/O error, too many open files) raises its own number,
// so the failure is never taken for a missing file.
void raiseListingFailure(int err, const std::string& directory);

}  // namespace kestrail
