#pragma once
// What the sending session tells the displaying one at the start of a stream.

#include <cstdint>

namespace orv::model {

struct StreamConfig {
  std::int64_t width = 0;  // stream size in pixels
  std::int64_t height = 0;
  bool tenBit = false;   // the stream carries 10-bit colour
  std::int64_t fps = 0;  // the frame rate the sender encodes at

  bool operator==(const StreamConfig&) const = default;
};

}  // namespace orv::model
