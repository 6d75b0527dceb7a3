#include "model/DeviceInfo.h"

#include <algorithm>
#include <cstdint>

#include "base/Unicode.h"
#include "base/Utf8.h"

namespace orv::model {
namespace {

bool dropped(char32_t c) {
  if (c == 0x85 || c == 0x2028 || c == 0x2029 || (c >= 0x0A && c <= 0x0D)) return true;
  return base::isControlOrFormat(c);
}

}  // namespace

std::string cleanedText(std::string_view text, std::size_t maxScalars) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t scalars = 0;
  std::size_t scalarEnd = 0;  // byte offset just after scalar number maxScalars
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    auto c = base::nextScalar(text, i);
    if (!c || dropped(*c)) continue;
    kept.append(text.substr(start, i - start));
    if (++scalars == maxScalars) scalarEnd = kept.size();
  }
  if (scalars <= maxScalars) return kept;
  // The last grapheme boundary at or before the cap; a first cluster longer than the cap
  // is cut inside, not dropped whole.
  std::size_t boundary = base::graphemeBoundaryAtOrBefore(kept, scalarEnd);
  kept.resize(boundary > 0 ? boundary : scalarEnd);
  return kept;
}

DeviceInfo DeviceInfo::cleaned() const {
  DeviceInfo out = *this;
  out.id = cleanedText(id, kMaxIdScalars);
  out.name = cleanedText(name, kMaxNameScalars);
  out.model = cleanedText(model, kMaxModelScalars);
  out.modelName = cleanedText(modelName, kMaxModelNameScalars);
  out.appVersion = cleanedText(appVersion, kMaxAppVersionScalars);
  return out;
}

}  // namespace orv::model
