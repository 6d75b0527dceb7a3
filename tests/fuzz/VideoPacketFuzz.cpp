// The video packet parser on arbitrary bytes: it must never crash, and a body it accepts
// must be written back byte for byte (apart from the flag bits that are ignored).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/VideoPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::model;
  orv::base::ByteView body(data, size);
  auto view = VideoPacketView::parse(body);
  auto packet = VideoPacket::parse(body);
  if (view.has_value() != packet.has_value()) std::abort();
  if (!view) return 0;
  auto written = packet->serialize();
  if (!written.ok() || written->size() != size) std::abort();
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t expected = i == 8 ? static_cast<std::uint8_t>(data[i] & 0x03) : data[i];
    if ((*written)[i] != expected) std::abort();
  }
  return 0;
}
