// The control-message decoder on arbitrary bytes: it must never crash, and whatever it
// accepts must be written again and read back as the same message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/WireJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::model;
  auto message = decodeControl({data, size});
  if (!message) return 0;
  auto text = encodeControl(*message);
  if (!text) std::abort();  // a decoded message holds only finite numbers
  auto again = decodeControl(orv::base::asBytes(*text));
  if (!again || !(*again == *message)) std::abort();
  return 0;
}
