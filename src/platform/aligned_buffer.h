#pragma once
// A growable byte buffer whose first byte starts a memory page. The system copies file data
// between such a buffer and its page cache at full speed; at some other places in a page the
// same reads and writes take half as long again (16 bytes off a 64-byte boundary, say).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace kestrail {

class AlignedBuffer {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* data() { return bytes_.get(); }
  std::string_view view() const { return {bytes_.get(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: used as the text it holds
  char operator[](std::size_t i) const { return bytes_[i]; }

  void append(std::string_view text) {
    if (text.empty()) return;
    reserve(size_ + text.size());
    std::memcpy(bytes_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void append(std::size_t count, char c) {
    reserve(size_ + count);
    std::memset(bytes_.get() + size_, c, count);
    size_ += count;
  }
  // Makes room for `count` bytes, keeping the first ones; the others are left as they are.
  void resize(std::size_t count) {
    reserve(count);
    size_ = count;
  }
  // Drops the first `count` bytes; the rest moves to the front.
  void dropFront(std::size_t count) {
    std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
    size_ -= count;
  }
  void clear() { size_ = 0; }
  AlignedBuffer& operator+=(std::string_view text) {
    append(text);
    return *this;
  }

 private:
  static constexpr std::align_val_t kAlignment{4096};
  struct Release {
    void operator()(char* bytes) const { ::operator delete[](bytes, kAlignment); }
  };
  void reserve(std::size_t wanted) {
    if (wanted <= capacity_) return;
    const std::size_t capacity = std::max(wanted, 2 * capacity_);
    std::unique_ptr<char[], Release> bigger(
        static_cast<char*>(::operator new[](capacity, kAlignment)));
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<char[], Release> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kestrail
