/*
 * Converts numbers to text and back with std::to_chars and std::from_chars, which ignore the
 * locale. Both formatDecimal overloads go through one template, so a float gets the shortest
 * digits of a float, not those of its value widened to double.
 */
#include "base/Numbers.h"

#include <charconv>

namespace orv::base {

std::string formatNumber(double value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string formatNumber(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

namespace {

template <class T>
std::string decimal(T value) {
  char buf[64];
  const T magnitude = value < 0 ? -value : value;
  // Zero lies below 1e-4 and so needs its own test. NaN fails each comparison and infinity fails
  // the upper one, so both take the other branch and never get a ".0".
  const bool fixed = magnitude == 0 || (magnitude >= T(1e-4) && magnitude < T(1e16));
  auto [end, ec] = fixed ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0.0";
  std::string text(buf, end);
  // A whole number comes out of to_chars without a point: 2560 gives "2560" and becomes "2560.0"
  // here.
  if (fixed && text.find('.') == std::string::npos && text.find_first_of("ni") == std::string::npos) {
    text += ".0";
  }
  return text;
}

}  // namespace

std::string formatDecimal(double value) { return decimal(value); }
std::string formatDecimal(float value) { return decimal(value); }

std::string formatFixed(double value, int decimals) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::optional<double> parseDouble(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "12x"; empty or out-of-range input already fails
  // through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<long long> parseInt(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace orv::base
