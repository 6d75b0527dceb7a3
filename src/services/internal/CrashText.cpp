/*
 * Appends text, numbers and UTC times to a fixed buffer without using the heap. The appending
 * functions all end in add(std::string_view), which cuts at the capacity and renews the
 * terminator. Numbers are split into digits from the last one and then added in reverse.
 */
#include "services/internal/CrashText.h"

namespace orv::services::internal {
namespace {

// Days since 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's civil_from_days).
void civilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the counted year and belong to the next calendar year. Day 0 gives
  // 369 + 1600 + 1 = 1970.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

CrashText& CrashText::add(std::string_view s) {
  for (char c : s) {
    // The last byte stays reserved, so at most 4095 characters fit.
    if (size_ + 1 >= kCapacity) break;
    buffer_[size_++] = c;
  }
  buffer_[size_] = '\0';
  return *this;
}

CrashText& CrashText::add(const char* s) { return add(std::string_view(s != nullptr ? s : "")); }

CrashText& CrashText::addDecimal(std::uint64_t value) {
  char digits[24];
  std::size_t n = 0;
  // Runs at least once, so zero prints as "0".
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) add(std::string_view(&digits[--n], 1));
  return *this;
}

CrashText& CrashText::addHex(std::uintptr_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  char digits[2 * sizeof value];
  std::size_t n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  add("0x");
  while (n > 0) add(std::string_view(&digits[--n], 1));
  return *this;
}

CrashText& CrashText::addUtc(std::time_t seconds, bool forFileName) {
  const std::int64_t s = seconds;
  std::int64_t days = s / 86400;
  std::int64_t rest = s % 86400;
  // Division truncates towards zero: second -1 gives day 0 and rest -1, corrected to day -1 and
  // 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  civilFromDays(days, year, month, day);
  auto two = [this](std::uint64_t v) {
    if (v < 10) add("0");
    addDecimal(v);
  };
  addDecimal(static_cast<std::uint64_t>(year < 0 ? 0 : year));
  add("-");
  two(month);
  add("-");
  two(day);
  add(forFileName ? "-" : " ");
  two(static_cast<std::uint64_t>(rest / 3600));
  if (!forFileName) add(":");
  two(static_cast<std::uint64_t>(rest / 60 % 60));
  if (!forFileName) add(":");
  two(static_cast<std::uint64_t>(rest % 60));
  return *this;
}

}  // namespace orv::services::internal
