#pragma once
// printf-style formatting of the program's texts, written for them: locale-free (numbers
// always with "." and no grouping) and type-safe (each argument is a text or a number and
// must fit its placeholder, else the call fails instead of reading the wrong thing).
//
// A placeholder is "%", an optional position "n$", flags of "-+ 0#", a width, a
// precision ".n", a length modifier (hh h ll l z q, accepted and ignored) and one of the
// conversions:
//   @        a text, or a number as its shortest text ("0.5", "42")
//   s S      a text
//   d D i    an integer;  u U x X o O: an integer as unsigned, hexadecimal, octal
//   f e E g G   a number (integers too)
//   c        an integer as the Unicode character of that code
//   %        a percent sign ("%%")
// Placeholders without a position take the arguments in order; "%2$@" takes the second.
// "%p" is a placeholder that never formats. A "%" that starts no placeholder of this
// form stands for itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orv::services {

// One argument: a text (referenced, not copied: it lives for the call) or a number.
class FormatArg {
 public:
  FormatArg(std::string_view text) : v_(text) {}                      // NOLINT: implicit by design
  FormatArg(const char* text) : v_(std::string_view(text)) {}         // NOLINT
  FormatArg(const std::string& text) : v_(std::string_view(text)) {}  // NOLINT
  // An argument list kept beyond its statement would point into a dead string. (L(key, ...)
  // takes its arguments by reference, so temporaries passed to it are fine.)
  FormatArg(std::string&&) = delete;
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           std::is_signed_v<T>) FormatArg(T n)
      : v_(static_cast<std::int64_t>(n)) {}  // NOLINT
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
           std::is_unsigned_v<T>) FormatArg(T n)
      : v_(static_cast<std::uint64_t>(n)) {}  // NOLINT
  template <class T>
  requires std::is_floating_point_v<T> FormatArg(T n) : v_(static_cast<double>(n)) {}  // NOLINT

  using Value = std::variant<std::string_view, std::int64_t, std::uint64_t, double>;
  const Value& value() const { return v_; }

 private:
  Value v_;
};

// The formatted text, or nothing when a placeholder has no argument or one of the wrong
// kind (a text for %d, a number for %s) or asks for a width or precision above 1000.
std::optional<std::string> formatText(std::string_view format, std::span<const FormatArg> args);

// The placeholders of a text as (argument position, conversion) pairs, sorted; "%%" is
// not one. Two texts with equal lists format the same arguments the same way.
std::vector<std::pair<int, char>> placeholders(std::string_view text);

}  // namespace orv::services
