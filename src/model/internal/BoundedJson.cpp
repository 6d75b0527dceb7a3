/*
 * Reads JSON text into a tree under limits on size, depth and number of values, and writes a tree
 * back as compact text. For reading, the library's event parser drives a builder that hangs each
 * value into the innermost open container; a callback returning false stops the parse, and the
 * unfinished tree is dropped. Writing is a separate recursive walk that appends to a single
 * string, with its own escaping and number format.
 */
#include "model/internal/BoundedJson.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <new>
#include <vector>

#include "base/Utf8.h"

namespace orv::model::internal {
namespace {

using json = nlohmann::json;

// Builds the document from the parser's events, refusing what the plain parser would
// accept: nesting beyond the limit (checked before the level is entered, so a deep
// input costs no memory), more values than the limit (each is counted before it is
// placed) and repeated keys (which readers would resolve differently).
class BoundedBuilder {
 public:
  BoundedBuilder(std::size_t maxDepth, std::size_t maxValues) : maxDepth_(maxDepth), maxValues_(maxValues) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(json::number_integer_t v) { return add(v); }
  bool number_unsigned(json::number_unsigned_t v) { return add(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(v); }
  bool string(json::string_t& v) { return add(std::move(v)); }
  bool binary(json::binary_t&) { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) { return open(json::value_t::object); }
  // A key comes before its value, so it waits in key_ until place() uses it. In {"a":1,"a":2} the
  // second "a" is refused before its value is read.
  bool key(json::string_t& k) {
    if (stack_.back()->contains(k)) return false;
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  json& root() { return root_; }

 private:
  // Returns the address of the value in its final position, which open() needs to fill a container
  // in place.
  json* place(json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      // Only the innermost open container receives values, so pointers to the open
      // containers on the stack stay valid while arrays grow.
      top.push_back(std::move(v));
      return &top.back();
    }
    auto& object = top.get_ref<json::object_t&>();
    // key() has already refused duplicates, so this always inserts; the map's nodes do not move,
    // so pointers into it stay valid.
    return &object.emplace(std::move(key_), std::move(v)).first->second;
  }
  // Containers count as well as scalars, keys do not: {"a":[1,2]} counts 4.
  bool counted() { return ++values_ <= maxValues_; }
  bool add(json&& v) {
    if (!counted()) return false;
    place(std::move(v));
    return true;
  }
  bool open(json::value_t type) {
    // The stack holds the levels already open: with a limit of 2, "[[" is accepted and a third "["
    // is refused.
    if (stack_.size() >= maxDepth_ || !counted()) return false;
    stack_.push_back(place(json(type)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::size_t maxDepth_;
  std::size_t maxValues_;
  std::size_t values_ = 0;
  json root_;
  // The open containers, outermost first, as pointers into the tree under root_; empty before the
  // first value and after the outermost container closes.
  std::vector<json*> stack_;
  json::string_t key_;
};

void appendString(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  // The slash is left out because it is written escaped; bytes from 0x80 up need decoding first.
  auto plain = [](std::uint8_t b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '/'; };
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    while (i < length && plain(bytes[i])) ++i;  // runs of plain ASCII go in one append
    if (i > start) {
      out.append(text, start, i - start);
      continue;
    }
    // Moves i past the sequence it reads; the loop relies on this for ill-formed bytes too, or it
    // would not end.
    auto scalar = base::nextScalar(text, i);
    if (!scalar) {
      out += "\xEF\xBF\xBD";  // U+FFFD for each ill-formed sequence
      continue;
    }
    const char32_t c = *scalar;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          // Copies the scalar's original bytes, from start up to the advanced i, so non-ASCII text
          // stays unescaped.
          out.append(text, start, i - start);
        }
    }
  }
  out.push_back('"');
}

template <class T>
void appendNumber(std::string& out, T value) {
  // 32 characters are enough: a 64-bit integer takes at most 20, the shortest form of a double at
  // most 24. A double must be finite, as "inf" or "nan" is not JSON; the codecs in WireJson.cpp
  // refuse such values beforehand.
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), ec == std::errc() ? end : buf.data());
}

void append(std::string& out, const nlohmann::ordered_json& value) {
  using value_t = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, k);
        out.push_back(':');
        append(out, v);
      }
      out.push_back('}');
      break;
    }
    case value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& v : value) {
        if (!first) out.push_back(',');
        first = false;
        append(out, v);
      }
      out.push_back(']');
      break;
    }
    case value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      break;
    case value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case value_t::number_integer:
      appendNumber(out, value.get<std::int64_t>());
      break;
    case value_t::number_unsigned:
      appendNumber(out, value.get<std::uint64_t>());
      break;
    case value_t::number_float:
      appendNumber(out, value.get<double>());
      break;
    // Binary and discarded values have no JSON text, so they are written as null.
    case value_t::null:
    case value_t::binary:
    case value_t::discarded:
      out += "null";
      break;
  }
}

}  // namespace

std::optional<nlohmann::json> parseBounded(base::ByteView text, std::size_t maxBytes, std::size_t maxDepth,
                                           std::size_t maxValues) {
  // Checked first, so an oversized text costs no parsing.
  if (text.size() > maxBytes) return std::nullopt;
  try {
    BoundedBuilder builder(maxDepth, maxValues);
    const char* begin = reinterpret_cast<const char*>(text.data());
    // Strict mode also refuses anything but whitespace after the first complete value, such as "{}
    // 1".
    if (!json::sax_parse(begin, begin + text.size(), &builder, json::input_format_t::json, /*strict=*/true)) {
      return std::nullopt;
    }
    return std::move(builder.root());
  } catch (const std::exception&) {  // out of memory, or a library fault: the text is refused
    return std::nullopt;
  }
}

std::string writeCompact(const nlohmann::ordered_json& value) {
  std::string out;
  append(out, value);
  return out;
}

}  // namespace orv::model::internal
