/*
 * Searches for a word without regard to ASCII case by screening before comparing. The constructor
 * picks two places in the word whose bytes are rare in ordinary text; find tests these two bytes
 * at 32 starting places per step and calls holdsAt only for places where both match. The starting
 * places left at the end are tested one by one.
 */
#include "platform/word_finder.h"

#include <algorithm>

#include "platform/text.h"

namespace kestrail {

namespace {

using bytes16::Bytes16;
using bytes16::kLanes;
using bytes16::load;
using bytes16::Mask16;
using bytes16::splat;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How common a byte is in ordinary text, higher for more common: the blank, then the letters
// in the order of their frequency in English, digits and the rest. Only the order matters.
int commonness(char c) {
  // The index gives letters 10 (Z) to 35 (E), so a digit's 20 ranks with F, the blank's 40 is the
  // most common and punctuation's 0 the rarest.
  constexpr std::string_view kLettersByFrequency = "ZQJXKVBPYGFWMUCLDRHSNIOATE";
  if (c == ' ') return 40;
  if (isLetter(c)) return 10 + static_cast<int>(kLettersByFrequency.find(upperCaseChar(c)));
  if (c >= '0' && c <= '9') return 20;
  return 0;
}

}  // namespace

CaseBlindFinder::Screen CaseBlindFinder::screenAt(std::size_t place) const {
  Screen screen;
  screen.place = place;
  // Only letters are folded: "C" is 43h and becomes 63h, as "c" already is. A fold on other bytes
  // would make different signs match.
  screen.fold = isLetter(upper_[place]) ? 0x20 : 0x00;
  screen.byte = static_cast<unsigned char>(static_cast<unsigned char>(upper_[place]) | screen.fold);
  return screen;
}

CaseBlindFinder::CaseBlindFinder(std::string_view word) : upper_(upperCase(word)) {
  if (upper_.empty()) return;
  std::size_t rare = 0;
  for (std::size_t i = 1; i < upper_.size(); ++i) {
    if (commonness(upper_[i]) < commonness(upper_[rare])) rare = i;
  }
  // Starts at a place other than `rare` if the word has one; a one-byte word uses the same place
  // twice. For "CONTINUED" U (23) at 6 becomes rare and C (24) at 0 the other.
  std::size_t other = rare == 0 ? upper_.size() - 1 : 0;
  for (std::size_t i = 0; i < upper_.size(); ++i) {
    if (i != rare && commonness(upper_[i]) < commonness(upper_[other])) other = i;
  }
  rare_ = screenAt(rare);
  other_ = screenAt(other);
  rareFolds_ = splat(rare_.fold);
  rareBytes_ = splat(rare_.byte);
  otherFolds_ = splat(other_.fold);
  otherBytes_ = splat(other_.byte);
}

bool CaseBlindFinder::holdsAt(const char* at) const {
  if (upper_.empty()) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(at);
  if (!rare_.matches(bytes[rare_.place]) || !other_.matches(bytes[other_.place])) return false;
  for (std::size_t i = 0; i < upper_.size(); ++i) {
    if (upperCaseChar(at[i]) != upper_[i]) return false;
  }
  return true;
}

std::size_t CaseBlindFinder::find(std::string_view text) const {
  if (upper_.empty()) return text.empty() ? std::string_view::npos : 0;
  if (text.size() < upper_.size()) return std::string_view::npos;
  const char* data = text.data();
  const std::size_t places = text.size() - upper_.size() + 1;  // where the word can begin
  std::size_t at = 0;
  // Two groups of 16 places per step; only the candidates of a group are compared whole.
  for (; at + 2 * kLanes <= places; at += 2 * kLanes) {
    // The loop condition keeps these loads inside the text: the furthest byte is at + 31 + word
    // size - 1, and at + 32 <= places puts that at or before the last byte.
    const Mask16 low = candidates(data + at);
    const Mask16 high = candidates(data + at + kLanes);
    if (!bytes16::anyLane(low | high)) continue;
    // The lower group goes first, so the earliest occurrence is the one returned.
    for (std::size_t group = 0; group < 2; ++group) {
      const std::size_t start = at + group * kLanes;
      const std::size_t lane = bytes16::firstAcceptedLane(
          group == 0 ? low : high, [&](std::size_t i) { return holdsAt(data + start + i); });
      if (lane < kLanes) return start + lane;
    }
  }
  // Fewer than 32 places are left here, too few for a step of two groups.
  for (; at < places; ++at) {
    if (holdsAt(data + at)) return at;
  }
  return std::string_view::npos;
}

}  // namespace kestrail
