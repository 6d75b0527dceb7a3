// The device card as a peer sends it: decoding, then cleaning. Cleaning must hold its
// caps and be stable; a decoded card must survive its own round trip. The raw bytes
// also go straight through the text cleaning, which must cope with ill-formed UTF-8.

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/VideoCodec.h"
#include "model/WireJson.h"

namespace {

// The number of scalars, or -1 when the text is not well-formed UTF-8.
long scalars(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  long count = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return -1;
    ++count;
  }
  return count;
}

void checkCap(const std::string& text, std::size_t cap) {
  long n = scalars(text);
  if (n < 0 || static_cast<std::size_t>(n) > cap) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::model;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string text = cleanedText(raw, DeviceInfo::kMaxNameScalars);
  checkCap(text, DeviceInfo::kMaxNameScalars);
  if (cleanedText(text, DeviceInfo::kMaxNameScalars) != text) std::abort();

  auto card = decodeDeviceInfo({data, size});
  if (!card) return 0;
  auto encoded = encodeDeviceInfo(*card);
  if (!encoded) std::abort();
  auto again = decodeDeviceInfo(orv::base::asBytes(*encoded));
  if (!again || !(*again == *card)) std::abort();

  DeviceInfo clean = card->cleaned();
  checkCap(clean.id, DeviceInfo::kMaxIdScalars);
  checkCap(clean.name, DeviceInfo::kMaxNameScalars);
  checkCap(clean.model, DeviceInfo::kMaxModelScalars);
  checkCap(clean.modelName, DeviceInfo::kMaxModelNameScalars);
  checkCap(clean.appVersion, DeviceInfo::kMaxAppVersionScalars);
  if (!(clean.cleaned() == clean)) std::abort();
  (void)clean.shortType();
  (void)symbol(clean.kind());
  (void)chooseVideoCodec(clean);
  return 0;
}
