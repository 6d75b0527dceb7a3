#include "model/WireJson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/Base64.h"
#include "model/internal/BoundedJson.h"
#include "model/internal/WireFields.h"

namespace orv::model {
namespace {

using json = nlohmann::json;           // what is read: keys in a map, so lookups stay cheap
using ojson = nlohmann::ordered_json;  // what is written: keys in declaration order

// The fields of each record and payload (internal/WireFields.h), in declaration order.
using internal::caseNames;
using internal::fieldsOf;

// ---- One value to and from JSON -------------------------------------------------------
// put() returns false for what JSON cannot carry (a number that is not finite); get()
// returns false for anything that does not match the type.

// Records: an object with one key per field.
template <class T>
struct Codec {
  static constexpr auto fields() { return fieldsOf(static_cast<const T*>(nullptr)); }
  static bool put(ojson& out, const T& v);
  static bool get(const json& in, T& v);
};

template <class M>
bool putField(ojson& object, std::string_view key, const M& value) {
  return Codec<M>::put(object[std::string(key)], value);
}
// The card's optional fields are written only when present and read as absent when
// missing or null.
template <class M>
bool putField(ojson& object, std::string_view key, const std::optional<M>& value) {
  return !value || Codec<M>::put(object[std::string(key)], *value);
}
template <class M>
bool getField(const json& object, std::string_view key, M& value) {
  auto it = object.find(key);
  return it != object.end() && Codec<M>::get(*it, value);
}
template <class M>
bool getField(const json& object, std::string_view key, std::optional<M>& value) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    value.reset();
    return true;
  }
  return Codec<M>::get(*it, value.emplace());
}

template <class T>
bool Codec<T>::put(ojson& out, const T& v) {
  out = ojson::object();
  return std::apply([&](const auto&... f) { return (putField(out, f.key, v.*f.member) && ...); }, fields());
}
template <class T>
bool Codec<T>::get(const json& in, T& v) {
  if (!in.is_object()) return false;
  return std::apply([&](const auto&... f) { return (getField(in, f.key, v.*f.member) && ...); }, fields());
}

// Tagged unions: an object with exactly one known case name; other keys are ignored.
template <class... Ts>
struct Codec<std::variant<Ts...>> {
  using V = std::variant<Ts...>;

  static bool put(ojson& out, const V& v) {
    out = ojson::object();
    auto& payload = out[std::string(caseNames<V>()[v.index()])];
    return std::visit([&](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::put(payload, alt); },
                      v);
  }

  static bool get(const json& in, V& v) {
    if (!in.is_object()) return false;
    auto names = caseNames<V>();
    std::size_t chosen = names.size();
    const json* payload = nullptr;
    for (auto it = in.begin(); it != in.end(); ++it) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (it.key() != names[i]) continue;
        if (payload != nullptr) return false;  // more than one case name
        chosen = i;
        payload = &it.value();
      }
    }
    // The payload must be an object, also for a case without payload.
    if (payload == nullptr || !payload->is_object()) return false;
    return getCase(chosen, *payload, v, std::index_sequence_for<Ts...>{});
  }

 private:
  template <std::size_t... I>
  static bool getCase(std::size_t chosen, const json& payload, V& v, std::index_sequence<I...>) {
    using Getter = bool (*)(const json&, V&);
    static constexpr Getter kGetters[] = {&getAs<I>...};
    return kGetters[chosen](payload, v);
  }
  template <std::size_t I>
  static bool getAs(const json& payload, V& v) {
    std::variant_alternative_t<I, V> alt{};
    if (!Codec<decltype(alt)>::get(payload, alt)) return false;
    v.template emplace<I>(std::move(alt));
    return true;
  }
};

template <>
struct Codec<bool> {
  static bool put(ojson& out, bool v) {
    out = v;
    return true;
  }
  static bool get(const json& in, bool& v) {
    if (!in.is_boolean()) return false;
    v = in.get<bool>();
    return true;
  }
};

// Integers must be JSON integers (no fraction, no exponent) within the field's range.
// The parser keeps every integer that fits 64 bits exact: non-negative ones unsigned,
// negative ones signed.
bool getInteger(const json& in, std::int64_t lo, std::uint64_t hi, std::int64_t* asSigned,
                std::uint64_t* asUnsigned) {
  if (in.is_number_unsigned()) {
    auto u = in.get<std::uint64_t>();
    if (u > hi) return false;
    if (asSigned) *asSigned = static_cast<std::int64_t>(u);
    if (asUnsigned) *asUnsigned = u;
    return true;
  }
  if (in.is_number_integer()) {
    auto s = in.get<std::int64_t>();
    if (s < lo || (s >= 0 && static_cast<std::uint64_t>(s) > hi)) return false;
    if (asSigned) *asSigned = s;
    if (asUnsigned) *asUnsigned = static_cast<std::uint64_t>(s);
    return true;
  }
  return false;
}

template <>
struct Codec<std::int64_t> {
  static bool put(ojson& out, std::int64_t v) {
    out = v;
    return true;
  }
  static bool get(const json& in, std::int64_t& v) {
    return getInteger(in, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      &v, nullptr);
  }
};
template <>
struct Codec<std::uint64_t> {
  static bool put(ojson& out, std::uint64_t v) {
    out = v;
    return true;
  }
  static bool get(const json& in, std::uint64_t& v) {
    return getInteger(in, 0, std::numeric_limits<std::uint64_t>::max(), nullptr, &v);
  }
};
template <>
struct Codec<std::uint16_t> {
  static bool put(ojson& out, std::uint16_t v) {
    out = v;
    return true;
  }
  static bool get(const json& in, std::uint16_t& v) {
    std::uint64_t u = 0;
    if (!getInteger(in, 0, 0xFFFF, nullptr, &u)) return false;
    v = static_cast<std::uint16_t>(u);
    return true;
  }
};

// Any JSON number reads as a double ("1" is 1.0); the parser refuses numbers beyond
// the double range.
template <>
struct Codec<double> {
  static bool put(ojson& out, double v) {
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
  }
  static bool get(const json& in, double& v) {
    if (!in.is_number()) return false;
    v = in.get<double>();
    return std::isfinite(v);
  }
};

// A single float is written as the double nearest its own shortest text, so that the
// double's shortest text is the float's ("0.35", not "0.3499999940395355").
template <>
struct Codec<float> {
  static bool put(ojson& out, float v) {
    if (!std::isfinite(v)) return false;
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    double shortest = v;
    if (ec == std::errc()) std::from_chars(buf.data(), end, shortest);
    out = shortest;
    return true;
  }
  static bool get(const json& in, float& v) {
    double d = 0;
    if (!Codec<double>::get(in, d)) return false;
    // Doubles below FLT_MAX plus half its ulp round to FLT_MAX; beyond, the value has no float.
    constexpr double kLimit = double{std::numeric_limits<float>::max()} + 0x1p103;
    if (!(std::fabs(d) < kLimit)) return false;
    v = static_cast<float>(d);
    return true;
  }
};

template <>
struct Codec<std::string> {
  static bool put(ojson& out, const std::string& v) {
    if (v.size() > kMaxControlBytes) return false;  // no peer would read it
    out = v;
    return true;
  }
  static bool get(const json& in, std::string& v) {
    if (!in.is_string()) return false;
    v = in.get_ref<const std::string&>();
    return true;
  }
};

template <>
struct Codec<std::vector<std::string>> {
  static bool put(ojson& out, const std::vector<std::string>& v) {
    out = ojson::array();
    for (const auto& s : v) out.push_back(s);
    return true;
  }
  static bool get(const json& in, std::vector<std::string>& v) {
    if (!in.is_array()) return false;
    v.clear();
    v.reserve(in.size());  // the parsed document already holds that many values
    for (const auto& item : in) {
      if (!item.is_string()) return false;
      v.push_back(item.get_ref<const std::string&>());
    }
    return true;
  }
};

template <>
struct Codec<base::Bytes> {
  static bool put(ojson& out, const base::Bytes& v) {
    out = base::encodeBase64(v);
    return true;
  }
  static bool get(const json& in, base::Bytes& v) {
    if (!in.is_string()) return false;
    auto bytes = base::decodeBase64(in.get_ref<const std::string&>());
    if (!bytes) return false;
    v = std::move(*bytes);
    return true;
  }
};

template <>
struct Codec<Intent> {
  static bool put(ojson& out, Intent v) {
    out = std::string(v.rawValue());
    return true;
  }
  static bool get(const json& in, Intent& v) {
    if (!in.is_string()) return false;
    auto intent = Intent::fromRawValue(in.get_ref<const std::string&>());
    if (!intent) return false;
    v = *intent;
    return true;
  }
};

template <class T>
std::optional<std::string> encode(const T& value) {
  try {
    ojson tree;
    if (!Codec<T>::put(tree, value)) return std::nullopt;
    std::string text = internal::writeCompact(tree);
    if (text.size() > kMaxControlBytes) return std::nullopt;
    return text;
  } catch (const std::exception&) {  // out of memory
    return std::nullopt;
  }
}

template <class T>
std::optional<T> decode(base::ByteView text) {
  try {
    auto tree = internal::parseBounded(text, kMaxControlBytes, kMaxJsonDepth, kMaxJsonValues);
    if (!tree) return std::nullopt;
    T value{};
    if (!Codec<T>::get(*tree, value)) return std::nullopt;
    return value;
  } catch (const std::exception&) {  // out of memory
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> encodeControl(const Control& message) { return encode(message); }
std::optional<Control> decodeControl(base::ByteView text) { return decode<Control>(text); }
std::optional<std::string> encodeDeviceInfo(const DeviceInfo& card) { return encode(card); }
std::optional<DeviceInfo> decodeDeviceInfo(base::ByteView text) { return decode<DeviceInfo>(text); }

}  // namespace orv::model
