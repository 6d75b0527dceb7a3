/*
 * Formats a text with printf-like placeholders without calling printf or consulting the locale.
 * formatText() copies plain text, hands each percent sign to parseSpec(), and passes the resulting
 * Spec with its argument to formatOne(), which chooses a formatter by conversion. The formatters
 * append to one output string through pad() or padNumber(), where the width is applied. A
 * formatter that returns false makes the whole call return nothing, so no half-built text gets
 * out. placeholders() uses the same parser, so both functions agree on what a placeholder is.
 */
#include "services/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "base/Numbers.h"

namespace orv::services {
namespace {

// Bounds what one placeholder may produce: no text needs more, and a table cannot make a
// call allocate gigabytes.
constexpr int kMaxWidth = 1000;

// The set scripts/check-l10n knows; "%p" is recognised so that it is refused, not printed.
constexpr std::string_view kConversions = "@dDiuUxXoOfeEgGcsSp%";

// Contradicting flags are stored side by side and settled when padding: left beats zero, and plus
// beats space. A position of -1 marks an explicit "0$", which formatText() refuses.
struct Spec {
  int position = 0;  // 1-based when given as "n$"; 0: the next one in order
  bool left = false, plus = false, space = false, zero = false, alternate = false;
  int width = 0;
  int precision = -1;  // -1: none
  char conversion = 0;
  std::size_t length = 0;  // characters from "%" to the conversion, both included
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at text[i...]; false when there are none or the number is too large.
bool readNumber(std::string_view text, std::size_t& i, int& out) {
  std::size_t start = i;
  long long n = 0;
  while (i < text.size() && isDigit(text[i])) {
    n = n * 10 + (text[i] - '0');
    // Clamping in every round keeps n from overflowing however many digits follow, while the loop
    // still consumes them all.
    if (n > 1'000'000) n = 1'000'000;  // anything this large is refused by the caller
    ++i;
  }
  out = static_cast<int>(n);
  return i > start;
}

// The placeholder starting at text[at] == '%', if the text there is one.
std::optional<Spec> parseSpec(std::string_view text, std::size_t at) {
  Spec s;
  std::size_t i = at + 1;
  // position "n$"
  {
    // Reads ahead on a copy of the index. In "%5d" no "$" follows the 5, so i stays put and the
    // digit is read again as the width.
    std::size_t j = i;
    int n = 0;
    if (readNumber(text, j, n) && j < text.size() && text[j] == '$') {
      s.position = n == 0 ? -1 : n;  // "%0$@" names no argument
      i = j + 1;
    }
  }
  // Flags may come in any order and repeat. A blank is one of them, so "100% sure" contains the
  // placeholder "% s"; a literal percent sign there has to be written "%%".
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '-')
      s.left = true;
    else if (c == '+')
      s.plus = true;
    else if (c == ' ')
      s.space = true;
    else if (c == '0')
      s.zero = true;
    else if (c == '#')
      s.alternate = true;
    else
      break;
  }
  readNumber(text, i, s.width);
  // A point without a digit after it is left unread and then fails the conversion test, so "%.f"
  // is plain text here.
  if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
    ++i;
    readNumber(text, i, s.precision);
  }
  // The two-letter forms come first: if "l" were tried before "ll", the second l of "%lld" would
  // be taken for the conversion and rejected.
  for (std::string_view length : {"hh", "ll", "h", "l", "z", "q"}) {
    if (text.substr(i).starts_with(length)) {
      i += length.size();
      break;
    }
  }
  if (i >= text.size() || kConversions.find(text[i]) == std::string_view::npos) return std::nullopt;
  s.conversion = text[i];
  s.length = i + 1 - at;
  return s;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é" counts 1 although it
// takes two bytes.
std::size_t codePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The width is passed apart from the body because bytes and characters can differ. A body wider
// than the field is written whole.
void pad(std::string& out, std::string_view body, std::size_t bodyWidth, const Spec& s) {
  std::size_t fill = s.width > 0 && static_cast<std::size_t>(s.width) > bodyWidth
                         ? static_cast<std::size_t>(s.width) - bodyWidth
                         : 0;
  if (!s.left) out.append(fill, ' ');
  out.append(body);
  if (s.left) out.append(fill, ' ');
}

// A number's text: sign, prefix ("0x"), digits; zero padding goes between prefix and digits.
void padNumber(std::string& out, bool negative, std::string_view prefix, std::string_view digits,
               const Spec& s, bool zeroAllowed) {
  std::string sign = negative ? "-" : s.plus ? "+" : s.space ? " " : "";
  std::size_t size = sign.size() + prefix.size() + digits.size();
  // "%05d" with -42 has size 3 and gets two zeros after the sign: "-0042". "%#06x" with 255 gives
  // "0x00ff".
  if (s.zero && !s.left && zeroAllowed && static_cast<std::size_t>(s.width) > size) {
    out.append(sign).append(prefix).append(static_cast<std::size_t>(s.width) - size, '0').append(digits);
    return;
  }
  std::string body = sign;
  body.append(prefix).append(digits);
  pad(out, body, body.size(), s);
}

std::string toChars(std::uint64_t n, int base) {
  // A 64-bit number needs at most 22 digits in base 8, the smallest base used here, so the
  // conversion cannot run out of room.
  char buf[72];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, base);
  return std::string(buf, end);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  // Surrogates and values past the Unicode range have no UTF-8 form and become the replacement
  // character. As an example of the three-byte branch, 0x20AC gives E2 82 AC.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool formatInteger(std::string& out, const FormatArg::Value& v, const Spec& s) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  bool isSigned = s.conversion == 'd' || s.conversion == 'D' || s.conversion == 'i';
  if (const auto* i = std::get_if<std::int64_t>(&v)) {
    if (isSigned && *i < 0) {
      negative = true;
      // Adding 1 before negating avoids overflow, since the lowest value has no positive
      // counterpart. For -5 this is 4 + 1.
      magnitude = static_cast<std::uint64_t>(-(*i + 1)) + 1;  // also for the lowest value
    } else {
      // The full 64 bits count whatever the argument's original type, so -1 under %u prints
      // 18446744073709551615.
      magnitude = static_cast<std::uint64_t>(*i);  // two's complement for %u %x %o, as printf
    }
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    magnitude = *u;
  } else {
    return false;
  }
  if (s.conversion == 'c') {
    std::string body;
    // The range is tested before narrowing; a bare cast would drop the high bits and turn
    // 0x100000041 into "A". Negative arguments arrive as huge magnitudes and are replaced too.
    appendUtf8(body, magnitude > 0x10FFFF ? 0xFFFD : static_cast<std::uint32_t>(magnitude));
    pad(out, body, 1, s);
    return true;
  }
  int base = 10;
  std::string_view prefix;
  switch (s.conversion) {
    case 'x':
      base = 16;
      prefix = s.alternate && magnitude != 0 ? "0x" : "";
      break;
    case 'X':
      base = 16;
      prefix = s.alternate && magnitude != 0 ? "0X" : "";
      break;
    case 'o':
    case 'O':
      base = 8;
      prefix = s.alternate ? "0" : "";
      break;
    default:
      break;
  }
  std::string digits = toChars(magnitude, base);
  if (s.conversion == 'X')
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  // Precision is a minimum number of digits: "%.3d" with 7 gives "007". Zero with precision 0 has
  // no digits at all.
  if (s.precision >= 0) {
    if (s.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < static_cast<std::size_t>(s.precision)) {
      digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), '0');
    }
  }
  if (!isSigned) negative = false;
  Spec unsignedSpec = s;
  if (!isSigned) unsignedSpec.plus = unsignedSpec.space = false;
  // An explicit precision switches zero padding off, as in printf: "%05.3d" with 7 gives two
  // blanks and "007".
  padNumber(out, negative, prefix, digits, unsignedSpec, s.precision < 0);
  return true;
}

bool formatFloat(std::string& out, const FormatArg::Value& v, const Spec& s) {
  double value = 0;
  if (const auto* d = std::get_if<double>(&v))
    value = *d;
  else if (const auto* i = std::get_if<std::int64_t>(&v))
    value = static_cast<double>(*i);
  else if (const auto* u = std::get_if<std::uint64_t>(&v))
    value = static_cast<double>(*u);
  else
    return false;
  int precision = s.precision >= 0 ? s.precision : 6;
  std::chars_format format = std::chars_format::fixed;
  // Setting bit 0x20 folds an ASCII capital to its small letter, so E and G share the tests below.
  char lower = static_cast<char>(s.conversion | 0x20);
  if (lower == 'e') format = std::chars_format::scientific;
  if (lower == 'g') format = std::chars_format::general;
  // The largest double in fixed notation has 309 digits before the point.
  std::string buf(static_cast<std::size_t>(precision) + 330, '\0');
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, format, precision);
  if (ec != std::errc()) return false;
  buf.resize(static_cast<std::size_t>(end - buf.data()));
  // The sign is taken from the text, not from the value, so negative zero keeps its minus. It is
  // split off so that zero padding can go behind it.
  bool negative = !buf.empty() && buf[0] == '-';
  std::string digits = negative ? buf.substr(1) : buf;
  if (s.conversion >= 'A' && s.conversion <= 'Z') {
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  }
  // Infinity and NaN are padded with blanks, since zeros in front of "inf" would make no number.
  padNumber(out, negative, "", digits, s, std::isfinite(value));
  return true;
}

bool formatOne(std::string& out, const FormatArg::Value& v, const Spec& s) {
  switch (s.conversion) {
    case '@':
      if (const auto* text = std::get_if<std::string_view>(&v)) {
        // The width counts characters, and a precision does not shorten the text.
        pad(out, *text, codePoints(*text), s);
        return true;
      }
      if (const auto* d = std::get_if<double>(&v)) {
        std::string n = base::formatNumber(*d);
        pad(out, n, n.size(), s);
        return true;
      }
      {
        // Without the change to 'd', formatInteger() would treat the value as unsigned and print
        // -5 as a huge number.
        Spec decimal = s;
        decimal.conversion = 'd';
        return formatInteger(out, v, decimal);
      }
    case 's':
    case 'S':
      if (const auto* text = std::get_if<std::string_view>(&v)) {
        pad(out, *text, codePoints(*text), s);
        return true;
      }
      return false;
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      return formatFloat(out, v, s);
    case 'p':
      return false;
    default:
      return formatInteger(out, v, s);
  }
}

}  // namespace

std::optional<std::string> formatText(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    auto spec = parseSpec(format, percent);
    if (!spec) {
      // Just the percent sign is copied; scanning resumes right behind it, so a placeholder that
      // follows is still found.
      out += '%';
      i = percent + 1;
      continue;
    }
    i = percent + spec->length;
    // Handled before the limits and before an argument is taken: "%5%" gives one percent sign and
    // uses no argument.
    if (spec->conversion == '%') {
      out += '%';
      continue;
    }
    if (spec->width > kMaxWidth || spec->precision > kMaxWidth || spec->position < 0) return std::nullopt;
    // An explicit position does not advance the running index, so "%2$@ %@" takes the second
    // argument and then the first.
    std::size_t index = spec->position > 0 ? static_cast<std::size_t>(spec->position - 1) : next++;
    if (index >= args.size()) return std::nullopt;
    if (!formatOne(out, args[index].value(), *spec)) return std::nullopt;
  }
  return out;
}

// "%2$@ %d" yields (1, 'd') and (2, '@'). Sorting lets texts that use the same arguments in
// another order compare equal.
std::vector<std::pair<int, char>> placeholders(std::string_view text) {
  std::vector<std::pair<int, char>> found;
  int next = 0;
  std::size_t i = 0;
  while ((i = text.find('%', i)) != std::string_view::npos) {
    auto spec = parseSpec(text, i);
    if (!spec) {
      ++i;
      continue;
    }
    i += spec->length;
    if (spec->conversion == '%') continue;
    // A "0$" position is reported as 0, which no valid placeholder has.
    found.emplace_back(spec->position != 0 ? std::max(spec->position, 0) : ++next, spec->conversion);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace orv::services
