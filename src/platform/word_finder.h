#pragma once
// Finding a word in byte texts without regard to ASCII letter case, many bytes at a time.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/byte_vectors.h"

namespace kestrail {

// Finds `word` where containsText(upperCase(text), upperCase(word)) would: only a-z and A-Z
// count as the same letters; every other byte stands for itself.
class CaseBlindFinder {
 public:
  explicit CaseBlindFinder(std::string_view word);
  // The 0-based position of the first occurrence in `text`, or std::string_view::npos. An empty
  // word is found at 0 in a text that is not empty, as containsText finds it.
  std::size_t find(std::string_view text) const;
  // The word upper-cased.
  const std::string& word() const { return upper_; }

  // For scans that test other bytes in the same pass. The lanes of the places at..at+15 where
  // the word may begin (the two bytes it is screened by match); reads up to at + 15 +
  // word().size() - 1. Every lane is set for an empty word.
  bytes16::Mask16 candidates(const char* at) const {
    using namespace bytes16;
    if (upper_.empty()) return splat(0) == splat(0);
    return ((load(at + rare_.place) | rareFolds_) == rareBytes_) &
           ((load(at + other_.place) | otherFolds_) == otherBytes_);
  }
  // Whether the whole word begins at `at`, which holds at least word().size() bytes (always
  // for an empty word).
  bool holdsAt(const char* at) const;

  // The two bytes a candidate place is screened by: at `place` from it, OR-ed with `fold`, the
  // byte must be `byte`. Both screens of an empty word pass every place.
  struct Screen {
    std::size_t place = 0;
    unsigned char fold = 0;  // 20h for a letter: OR-ed into the text byte, it makes it small
    unsigned char byte = 0;  // the word's byte, small when a letter
    bool matches(unsigned char c) const { return (c | fold) == byte; }
  };
  const Screen& rareScreen() const { return rare_; }
  const Screen& otherScreen() const { return other_; }

 private:
  Screen screenAt(std::size_t place) const;
  std::string upper_;
  // The two bytes of the word that are rarest in ordinary text: candidates are the places where
  // both match, and only those are compared whole.
  Screen rare_;
  Screen other_;
  bytes16::Bytes16 rareFolds_{};  // the screens' fold and byte in every lane
  bytes16::Bytes16 rareBytes_{};
  bytes16::Bytes16 otherFolds_{};
  bytes16::Bytes16 otherBytes_{};
};

}  // namespace kestrail
