#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// The fuzzer's bytes read from the front, one field after another. Once
// they run out every field reads as zero, which the players take as "do
// what a well-behaved peer does", so a short input still runs the whole
// script.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
  // Two bytes, high byte first.
  uint16_t Word() { return uint16_t(Byte() << 8 | Byte()); }
  // Up to count bytes; fewer when the input ends first.
  QByteArray Bytes(size_t count) {
    const size_t taken = Empty() ? 0 : std::min(count, size_ - at_);
    const QByteArray bytes(reinterpret_cast<const char*>(data_ + at_), qsizetype(taken));
    at_ += taken;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
