#pragma once
// A cursor over read-only bytes for taking a binary form apart. Numbers are
// little-endian. A read that would pass the end gives nothing and leaves the position
// where it was; a successful read moves past what it read. The bytes are not copied:
// what bytes() and rest() return points into the reader's input.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/Bytes.h"

namespace orv::base {

class ByteReader {
 public:
  explicit ByteReader(ByteView data) : data_(data) {}

  std::optional<std::uint8_t> u8();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  // The next n bytes; a negative n gives nothing.
  std::optional<ByteView> bytes(std::int64_t n);
  // Everything from the position to the end (possibly nothing); the position moves to the end.
  ByteView rest();

  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  ByteView data_;
  std::size_t pos_ = 0;
};

}  // namespace orv::base
