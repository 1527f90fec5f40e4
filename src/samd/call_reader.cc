#include "samd/call_reader.h"

#include <algorithm>

namespace kestrail::samd {

CallReader::Progress CallReader::take(std::string_view bytes) {
  while (progress_ == Progress::incomplete && !bytes.empty()) {
    if (!lengthsRead_) {
      std::size_t n = std::min(bytes.size(), headSize_ - head_.size());
      head_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (head_.size() == headSize_) headComplete();
    } else {
      auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), replyLeft_));
      replyLeft_ -= n;
      bytes.remove_prefix(n);
      if (replyLeft_ == 0) progress_ = Progress::complete;
    }
  }
  return progress_;
}

// Called when head_ holds all the bytes wanted so far: first the fixed header (then the request
// and the second length are wanted), then the second length (then the reply buffer follows).
void CallReader::headComplete() {
  std::uint32_t length = decodeLength(std::string_view(head_).substr(headSize_ - kLengthWireSize));
  if (length > kMaxBufferLength) {
    progress_ = Progress::malformed;
  } else if (headSize_ == kFrameHeaderSize) {
    if (std::string_view(head_).substr(0, kMultiplexMagic.size()) != kMultiplexMagic) {
      progress_ = Progress::malformed;
    }
    headSize_ += length + kLengthWireSize;
  } else {
    lengthsRead_ = true;
    replyLength_ = replyLeft_ = length;
    if (length == 0) progress_ = Progress::complete;
  }
}

Registers CallReader::registers() const {
  return decodeRegisters(std::string_view(head_).substr(kMultiplexMagic.size()));
}

std::string_view CallReader::request() const {
  return std::string_view(head_).substr(kFrameHeaderSize,
                                        headSize_ - kFrameHeaderSize - kLengthWireSize);
}

}  // namespace kestrail::samd
