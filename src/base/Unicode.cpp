/*
 * Answers questions about text through ICU's C interface: the category of a scalar, counting and
 * cutting at grapheme clusters, and lower-casing. Each cluster function builds a fresh Graphemes
 * over the caller's bytes, checks its ok flag and then walks the iterator, so calls share no
 * iterator. When ICU reports a failure, the cluster functions fall back to byte arithmetic and
 * lowercase() to the unchanged text; callers see no error.
 */
#include "base/Unicode.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>

namespace orv::base {
namespace {

// ICU's C interface, each handle closed by its owner.
using UTextPtr = std::unique_ptr<UText, decltype(&utext_close)>;
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;
using CaseMapPtr = std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>;

// A character break iterator over `text`, or none when ICU cannot make one.
struct Graphemes {
  // ICU functions do nothing when the status they are given already holds a failure, so one check
  // at the end covers the opening calls.
  explicit Graphemes(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's bytes in place, so `text` must outlive this object. Its native
    // index is the UTF-8 byte offset, which is why the iterator's positions can be returned as
    // byte lengths.
    utext.reset(utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    breaks.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), utext.get(), &status);
    ok = U_SUCCESS(status);
  }
  // Members are destroyed in reverse order: the iterator is closed before the text it reads.
  UTextPtr utext{nullptr, utext_close};
  BreakIteratorPtr breaks{nullptr, ubrk_close};
  bool ok = false;
};

}  // namespace

bool isControlOrFormat(char32_t scalar) {
  auto category = u_charType(static_cast<UChar32>(scalar));
  return category == U_CONTROL_CHAR || category == U_FORMAT_CHAR;
}

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  Graphemes g(text);
  if (!g.ok) return text.size();
  std::size_t count = 0;
  ubrk_first(g.breaks.get());
  while (ubrk_next(g.breaks.get()) != UBRK_DONE) ++count;
  return count;
}

std::size_t graphemeBoundaryAtOrBefore(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  Graphemes g(text);
  if (!g.ok) return offset;
  auto at = static_cast<std::int32_t>(offset);
  if (ubrk_isBoundary(g.breaks.get(), at)) return offset;
  // For "e" followed by the two-byte combining acute, offset 1 lies inside a cluster of three
  // bytes, and the boundary before it is 0.
  std::int32_t before = ubrk_preceding(g.breaks.get(), at);
  return before == UBRK_DONE ? 0 : static_cast<std::size_t>(before);
}

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
  if (count >= text.size()) return text.size();  // no character is shorter than a byte
  Graphemes g(text);
  if (!g.ok) return count;
  std::int32_t at = ubrk_first(g.breaks.get());
  for (std::size_t n = 0; n < count; ++n) {
    const std::int32_t next = ubrk_next(g.breaks.get());
    if (next == UBRK_DONE) return text.size();
    at = next;
  }
  return static_cast<std::size_t>(at);
}

std::string lowercase(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  CaseMapPtr map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out(text.size(), '\0');
  std::int32_t needed = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                             text.data(), length, &status);
  // Lower-casing can lengthen the text: U+0130 takes two bytes and becomes "i" plus U+0307, three
  // bytes. ICU then reports the full length in `needed`, and a second pass with that size fits.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // Without this reset the second call would return at once, seeing the old failure.
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(needed), '\0');
    needed = ucasemap_utf8ToLower(map.get(), out.data(), needed, text.data(), length, &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  // The result may also be shorter: the Kelvin sign's three bytes become one.
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace orv::base
