// The PNG decoder on arbitrary bytes (a peer's pointer image): it must never crash, never
// hand out more than the bound, and what it accepts must encode and decode to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::media;
  auto picture = decodePng(orv::base::ByteView(data, size));
  if (!picture.ok()) return 0;
  if (picture->width <= 0 || picture->height <= 0 || picture->width > kMaxPointerImageSide ||
      picture->height > kMaxPointerImageSide ||
      picture->pixels.size() !=
          static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) * 4) {
    std::abort();
  }
  auto again = encodePng(*picture);
  if (!again.ok()) std::abort();
  auto back = decodePng(*again);
  if (!back.ok() || !(*back == *picture)) std::abort();
  return 0;
}
