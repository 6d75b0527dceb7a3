#include "model/DeviceInfo.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace orv::model {
namespace {

bool dropped(UChar32 c) {
  if (c == 0x85 || c == 0x2028 || c == 0x2029 || (c >= 0x0A && c <= 0x0D)) return true;
  auto category = u_charType(c);
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

// The byte offset at which to cut `text` (valid UTF-8, longer than `maxScalars`
// scalars) so that at most `maxScalars` scalars stay: the last grapheme boundary at or
// before the offset of scalar number `maxScalars`.
std::size_t cutOffset(const std::string& text, std::size_t scalarEnd) {
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> graphemes(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::size_t cut = scalarEnd;
  if (U_SUCCESS(status)) {
    graphemes->setText(ut, status);
    auto end = static_cast<std::int32_t>(scalarEnd);
    if (U_SUCCESS(status) && !graphemes->isBoundary(end)) {
      std::int32_t before = graphemes->preceding(end);
      // A first cluster longer than the cap is cut inside, not dropped whole.
      if (before > 0) cut = static_cast<std::size_t>(before);
    }
  }
  utext_close(ut);
  return cut;
}

}  // namespace

std::string cleanedText(std::string_view text, std::size_t maxScalars) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t scalars = 0;
  std::size_t scalarEnd = 0;  // byte offset just after scalar number maxScalars
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || dropped(c)) continue;
    kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    if (++scalars == maxScalars) scalarEnd = kept.size();
  }
  if (scalars <= maxScalars) return kept;
  kept.resize(cutOffset(kept, scalarEnd));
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
