/*
 * Bounds-checked reads that keep pos_ at or below the input's size, so remaining() cannot wrap.
 */
#include "base/ByteReader.h"

namespace orv::base {

std::optional<std::uint8_t> ByteReader::u8() {
  if (remaining() < 1) return std::nullopt;
  return data_[pos_++];
}

std::optional<std::uint32_t> ByteReader::u32() {
  if (remaining() < 4) return std::nullopt;
  std::uint32_t v = readLE32(data_.data() + pos_);
  pos_ += 4;
  return v;
}

std::optional<std::uint64_t> ByteReader::u64() {
  if (remaining() < 8) return std::nullopt;
  std::uint64_t v = readLE64(data_.data() + pos_);
  pos_ += 8;
  return v;
}

std::optional<ByteView> ByteReader::bytes(std::int64_t n) {
  // Comparing n with what remains, instead of adding it to pos_, rules out overflow. Zero bytes at
  // the end still succeed, with an empty view.
  if (n < 0 || static_cast<std::uint64_t>(n) > remaining()) return std::nullopt;
  ByteView out = data_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

ByteView ByteReader::rest() {
  ByteView out = data_.subspan(pos_);
  pos_ = data_.size();
  return out;
}

}  // namespace orv::base
