#pragma once
// One client's call as it arrives on a non-blocking connection, in pieces of any size: the
// header, the request, the reply buffer's length and the reply buffer (counted, not kept, since
// its content means nothing to the service).

#include <cstdint>
#include <string>
#include <string_view>

#include "mux/multiplex.h"

namespace kestrail::samd {

// Larger request or reply buffers than this are refused (the lookup sends 507 + L and 600).
inline constexpr std::uint32_t kMaxBufferLength = 65536;

class CallReader {
 public:
  enum class Progress { incomplete, complete, malformed };

  // Takes the next bytes of the stream. A call with the wrong magic or a buffer longer than
  // kMaxBufferLength is malformed; bytes after a complete call are ignored.
  Progress take(std::string_view bytes);
  Progress progress() const { return progress_; }

  // Valid once the call is complete.
  Registers registers() const;
  std::string_view request() const;
  std::uint32_t replyLength() const { return replyLength_; }

 private:
  void headComplete();

  Progress progress_ = Progress::incomplete;
  std::string head_;                         // header, request and the reply buffer's length
  std::size_t headSize_ = kFrameHeaderSize;  // the bytes of head_ known to be wanted so far
  bool lengthsRead_ = false;                 // head_ is whole, the reply buffer follows
  std::uint32_t replyLength_ = 0;
  std::uint32_t replyLeft_ = 0;
};

}  // namespace kestrail::samd
