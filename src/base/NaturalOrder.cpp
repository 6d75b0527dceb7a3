#include "base/NaturalOrder.h"

#include <cstddef>

namespace orv::base {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run starting at `at`, without its leading zeros; `at` moves behind the run.
std::string_view digitRun(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  std::string_view run = text.substr(start, at - start);
  const std::size_t firstNonZero = run.find_first_not_of('0');
  return firstNonZero == std::string_view::npos ? std::string_view() : run.substr(firstNonZero);
}

}  // namespace

std::strong_ordering compareNumerically(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      const std::string_view x = digitRun(a, i);
      const std::string_view y = digitRun(b, j);
      // Without leading zeros, the longer run is the larger number.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (const int c = x.compare(y); c != 0) return c <=> 0;
      continue;
    }
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if (x != y) return x <=> y;
    ++i;
    ++j;
  }
  if (i < a.size()) return std::strong_ordering::greater;
  if (j < b.size()) return std::strong_ordering::less;
  return std::strong_ordering::equal;
}

}  // namespace orv::base
