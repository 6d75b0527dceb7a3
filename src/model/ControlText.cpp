/*
 * Turns messages, input events and device cards into text by walking their field tables, so no
 * message needs formatting code of its own. A union enters through caseText, which finds the name
 * of the active case and has fieldsText join its values. valueText formats each value by its type
 * and goes back to fieldsText for a nested record, or to describe for a nested event.
 */
#include "model/ControlText.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/Numbers.h"
#include "base/Quoted.h"
#include "model/internal/WireFields.h"

namespace orv::model {
namespace {

using internal::caseNames;
using internal::fieldsOf;

// The values of one record or payload, labelled by their keys.
template <class T>
std::string fieldsText(const T& value);

template <class T>
std::string valueText(const T& v) {
  // This test comes before the integral one because bool is an integral type too and would
  // otherwise print as 1 or 0.
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    return base::formatDecimal(v);
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return base::quoted(v);
  } else if constexpr (std::is_same_v<T, base::Bytes>) {
    return std::to_string(v.size()) + " bytes";
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return base::quotedList(v);
  } else if constexpr (std::is_same_v<T, Intent>) {
    return std::string(v.rawValue());
  } else if constexpr (std::is_same_v<T, DeviceInfo>) {
    return "DeviceInfo(" + fieldsText(v) + ")";
  } else if constexpr (std::is_same_v<T, StreamConfig>) {
    return "StreamConfig(" + fieldsText(v) + ")";
  } else if constexpr (std::is_same_v<T, InputEvent>) {
    return describe(v);
  } else {
    // The condition depends on T, so it fails only when a field of an unhandled type is formatted:
    // such a field stops the build until it gets a branch above.
    static_assert(!sizeof(T), "no text form for this field type");
  }
}

// Overload resolution prefers this more specialised template for optionals. A present but empty
// list still goes to quotedList, so it stays distinct from nil.
template <class T>
std::string valueText(const std::optional<T>& v) {
  return v ? valueText(*v) : std::string("nil");
}

template <class T>
std::string fieldsText(const T& value) {
  std::string out;
  // The fold runs left to right, so fields appear in table order, and a separator is added once
  // `out` holds text. The key "_0" marks an unlabelled value: 12.5 under it gives "12.5", under
  // "fps" it gives "fps: 12.5". The null pointer only carries the type that selects the table.
  std::apply(
      [&](const auto&... f) {
        ((out += (out.empty() ? "" : ", ") + (f.key == "_0" ? std::string() : std::string(f.key) + ": ") +
                 valueText(value.*f.member)),
         ...);
      },
      fieldsOf(static_cast<const T*>(nullptr)));
  return out;
}

// A case of a tagged union: its name, and its values in parentheses when it has any.
template <class V>
std::string caseText(const V& v) {
  return std::visit(
      [&](const auto& alt) {
        using Alt = std::decay_t<decltype(alt)>;
        // The variant index picks the name, so the name table must keep the order of the
        // alternatives.
        std::string name(caseNames<V>()[v.index()]);
        if constexpr (std::tuple_size_v<decltype(fieldsOf(static_cast<const Alt*>(nullptr)))> == 0) {
          return name;
        } else {
          return name + "(" + fieldsText(alt) + ")";
        }
      },
      v);
}

}  // namespace

std::string describe(const Control& message) { return caseText(message); }
std::string describe(const InputEvent& event) { return caseText(event); }
std::string describe(const DeviceInfo& card) { return valueText(card); }

}  // namespace orv::model
