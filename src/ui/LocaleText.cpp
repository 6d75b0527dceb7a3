/*
 * Leaves the language rules to ICU: UTF-8 comes in, ICU works on its own UTF-16 strings, and
 * utf8() turns the result back.
 */
#include "ui/LocaleText.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace orv::ui {
namespace {

// The copy adds the terminating zero that ICU needs and a string_view need not have.
icu::Locale localeOf(std::string_view language) { return icu::Locale(std::string(language).c_str()); }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string upperCased(std::string_view text, std::string_view language) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The length can change: "ß" becomes "SS".
  return utf8(u.toUpper(localeOf(language)));
}

std::string dateAndTime(std::chrono::system_clock::time_point when, std::string_view language) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
      icu::DateFormat::kMedium, icu::DateFormat::kShort, localeOf(language)));
  // UDate counts milliseconds since the Unix epoch.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  if (!format) return {};
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  return utf8(out);
}

}  // namespace orv::ui
