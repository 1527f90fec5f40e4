#include "platform/line_scan.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_vectors.h"

namespace kestrail {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::size_t kNone = std::string_view::npos;

// The place in `view` (whose first byte lies at file position `offset`) where `search` first
// succeeds, or view.size(); a search already made from an earlier place of the same bytes
// answers without searching again.
template <typename Search>
std::size_t firstFound(ScanMark& mark, std::string_view view, std::int64_t offset, Search search) {
  const std::int64_t end = offset + static_cast<std::int64_t>(view.size());
  if (mark.from <= offset && offset <= mark.at && (mark.found ? mark.at < end : mark.at == end)) {
    return static_cast<std::size_t>(mark.at - offset);
  }
  const std::size_t place = search(view);
  mark.from = offset;
  mark.found = place != kNone;
  mark.at = mark.found ? offset + static_cast<std::int64_t>(place) : end;
  return mark.found ? place : view.size();
}

// Whether a line starts at `place` of `view`, whose first byte starts a line: after an LF (alone
// or after a CR, a line end either way), or after a CR when the next byte is known and is
// neither an LF nor a NUL (a CR, NULs and an LF are one line end).
bool lineSurelyStartsAt(std::string_view view, std::size_t place) {
  if (view[place - 1] == kLf) return true;
  return view[place - 1] == kCr && place < view.size() && view[place] != kLf && view[place] != '\0';
}

// The last place up to `stop` where a line surely starts, or 0.
std::size_t lastLineStart(std::string_view view, std::size_t stop) {
  for (std::size_t place = stop; place > 0; --place) {
    if ((view[place - 1] == kLf || view[place - 1] == kCr) && lineSurelyStartsAt(view, place)) {
      return place;
    }
  }
  return 0;
}

// Whether the bytes at `i` of `view` need a line of their own in a copy: a NUL, a CR not
// followed by LF (or ending the view), an LF that does not follow a CR, or an LF without its CR
// right after `i`.
bool isIrregularAt(std::string_view view, std::size_t i) {
  const char c = view[i];
  if (c == '\0') return true;
  if (c == kCr) return i + 1 == view.size() || view[i + 1] != kLf;
  if (c == kLf && (i == 0 || view[i - 1] != kCr)) return true;
  return i + 1 < view.size() && view[i + 1] == kLf;  // here no CR, as c is none
}

// Thirty-two places per step for the copy's screen (a NUL, an unpaired CR or LF, the word's
// two screening bytes). Compiled twice, for machines with AVX2 and for all others; the loader
// picks one once.
using Bytes32 = unsigned char __attribute__((vector_size(32)));
constexpr std::size_t kStep = 32;

// The first step from `at` on (before `stepsEnd`) in which a place is marked, or `stepsEnd`.
__attribute__((target_clones("avx2", "default"))) std::size_t firstMarkedStep(
    const char* data, std::size_t at, std::size_t stepsEnd, const CaseBlindFinder::Screen& rare,
    const CaseBlindFinder::Screen& other) {
  // No function takes or gives these values, so each copy keeps them in its own registers.
  Bytes32 nul, cr, lf, rareFold, rareByte, otherFold, otherByte;
  std::memset(&nul, 0, sizeof nul);
  std::memset(&cr, kCr, sizeof cr);
  std::memset(&lf, kLf, sizeof lf);
  std::memset(&rareFold, rare.fold, sizeof rareFold);
  std::memset(&rareByte, rare.byte, sizeof rareByte);
  std::memset(&otherFold, other.fold, sizeof otherFold);
  std::memset(&otherByte, other.byte, sizeof otherByte);
  for (; at < stepsEnd; at += kStep) {
    Bytes32 here, next, rareBytes, otherBytes;
    std::memcpy(&here, data + at, sizeof here);
    std::memcpy(&next, data + at + 1, sizeof next);
    std::memcpy(&rareBytes, data + at + rare.place, sizeof rareBytes);
    std::memcpy(&otherBytes, data + at + other.place, sizeof otherBytes);
    const auto marked =
        (here == nul) | ((here == cr) ^ (next == lf)) |
        (((rareBytes | rareFold) == rareByte) & ((otherBytes | otherFold) == otherByte));
    std::uint64_t quarters[4];
    std::memcpy(quarters, &marked, sizeof quarters);
    if ((quarters[0] | quarters[1] | quarters[2] | quarters[3]) != 0) return at;
  }
  return stepsEnd;
}

}  // namespace

LinesHolding::LinesHolding(TextReader& reader, std::string_view word)
    : reader_(reader), finder_(word), blockScan_(!word.empty()) {}

bool LinesHolding::nextByLines(std::string& line) {
  while (!reader_.atEnd()) {
    line = reader_.readLine();
    if (finder_.find(line) != kNone) return true;
  }
  return false;
}

bool LinesHolding::next(std::string& line) {
  if (!blockScan_) return nextByLines(line);  // an empty word: every line but an empty one
  for (;;) {
    const std::string_view view = reader_.bufferedText();
    if (view.empty()) return false;
    const std::int64_t offset = reader_.position();
    // Without a NUL the word lies in the raw bytes of a line that holds it, so the lines before
    // the first raw find hold it nowhere.
    const std::size_t stop = std::min(
        firstFound(word_, view, offset, [this](std::string_view v) { return finder_.find(v); }),
        firstFound(nul_, view, offset, [](std::string_view v) { return v.find('\0'); }));
    reader_.skipBuffered(lastLineStart(view, stop));
    const std::int64_t stopOffset = offset + static_cast<std::int64_t>(stop);
    // Every line from here to the one that holds `stop` is read and tested.
    while (!reader_.atEnd()) {
      line = reader_.readLine();
      if (finder_.find(line) != kNone) return true;
      if (reader_.position() > stopOffset) break;
    }
  }
}

LineBlocks::LineBlocks(TextReader& reader, std::string_view word)
    : reader_(reader), finder_(word) {}

std::size_t LineBlocks::firstStop(std::string_view view) const {
  using namespace bytes16;
  const char* data = view.data();
  const std::size_t wordSize = finder_.word().size();
  auto stopsAt = [&](std::size_t i) {
    return isIrregularAt(view, i) || (i + wordSize <= view.size() && finder_.holdsAt(data + i));
  };
  const Bytes16 nul = splat(0);
  const Bytes16 cr = splat(static_cast<unsigned char>(kCr));
  const Bytes16 lf = splat(static_cast<unsigned char>(kLf));
  // Lane i: a NUL at i, "CR at i" without "LF at i + 1" or the other way round, or the word's
  // screening bytes from i on; only the lanes so marked are looked at one by one.
  auto marks = [&](std::size_t at) {
    const Bytes16 here = load(data + at);
    return (here == nul) | ((here == cr) ^ (load(data + at + 1) == lf)) |
           finder_.candidates(data + at);
  };
  auto firstStopIn = [&](Mask16 marked, std::size_t at) {
    return at + firstAcceptedLane(marked, [&](std::size_t i) { return stopsAt(at + i); });
  };
  if (wordSize == 0) return view.empty() ? kNone : 0;  // every place holds the empty word
  // A step of 32 places reads this far past its first place.
  const std::size_t reach = kStep + std::max<std::size_t>(wordSize, 2) - 1;
  const std::size_t stepsEnd = view.size() >= reach ? (view.size() - reach) / kStep * kStep + 1 : 0;
  std::size_t at = 0;
  while (at < stepsEnd) {
    at = firstMarkedStep(data, at, stepsEnd, finder_.rareScreen(), finder_.otherScreen());
    if (at >= stepsEnd) break;
    if (const std::size_t stop = firstStopIn(marks(at), at); stop < at + kLanes) return stop;
    if (const std::size_t stop = firstStopIn(marks(at + kLanes), at + kLanes); stop < at + kStep) {
      return stop;
    }
    at += kStep;
  }
  at = std::min(at, view.size());
  for (; at < view.size(); ++at) {
    if (stopsAt(at)) return at;
  }
  return kNone;
}

bool LineBlocks::next(Piece& piece) {
  const std::string_view view = reader_.bufferedText();
  if (view.empty()) return false;
  const std::int64_t offset = reader_.position();
  std::size_t stop =
      firstFound(stop_, view, offset, [this](std::string_view v) { return firstStop(v); });
  if (view.front() == kLf) stop = 0;  // a lone LF where the line starts
  // Up to `stop` the bytes are ordinary ones and CR LF pairs: whole lines up to the last LF.
  const std::size_t lastLf = view.substr(0, stop).rfind(kLf);
  if (lastLf != kNone) {
    const std::size_t cut = lastLf + 1;
    piece.isBlock = true;
    piece.block = view.substr(0, cut);
    piece.offset = offset;
    reader_.skipBuffered(cut);
    return true;
  }
  if (reader_.atEnd()) return false;
  // A plain line that runs on past the bytes read ahead: read as a line, and a block of its own
  // when it lies in the file as the copy writes it.
  const bool runsOn = stop == view.size() && lastLf == kNone;
  const std::int64_t lineStart = reader_.position();
  std::string head = runsOn ? std::string(view) : std::string();
  piece.isBlock = false;
  piece.line = reader_.readLine();
  piece.lineHoldsWord = finder_.find(piece.line) != kNone;
  if (runsOn && !piece.lineHoldsWord) {
    const std::string_view rest =
        reader_.bytesSince(lineStart + static_cast<std::int64_t>(head.size()));
    if (head.size() + rest.size() == piece.line.size() + 2 && rest.ends_with("\r\n") &&
        piece.line.starts_with(head) &&
        rest.substr(0, rest.size() - 2) == std::string_view(piece.line).substr(head.size())) {
      piece.line += "\r\n";
      piece.isBlock = true;
      piece.block = piece.line;
      piece.offset = lineStart;
    }
  }
  return true;
}

}  // namespace kestrail
