#pragma once
// Small text helpers.

#include <string>
#include <string_view>

namespace orv::base {

// The text without blanks (spaces, tabs, carriage returns, line feeds) at either end.
inline std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

}  // namespace orv::base
