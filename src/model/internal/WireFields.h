/*
 * Describes wire structs as compile-time tuples that pair a JSON key with a pointer to member.
 * Generic code calls fieldsOf with a typed pointer, overload resolution picks the table, and a
 * walk over the tuple reaches each value as object.*member. The pointer argument is only a type
 * tag and is never dereferenced, so a null one will do. caseNames plays the same part for the
 * tagged unions, where the type chosen as template argument selects the list of case names.
 */
#pragma once
// The fields of every record, payload and tagged union of the wire, in declaration order:
// their JSON keys and members. The JSON form (WireJson.cpp) and the text form of messages
// (ControlText.cpp) are both written over these tables, so that a field added here
// appears in both. A key "_0" marks the single unlabelled value of a payload.

#include <span>
#include <string_view>
#include <tuple>

#include "model/Control.h"
#include "model/DeviceInfo.h"
#include "model/InputEvent.h"
#include "model/StreamConfig.h"

namespace orv::model::internal {

// One table row. The key is a view and owns nothing, so it has to point at text that lives as long
// as the table; the string literals used below live for the whole program.
template <class C, class M>
struct Field {
  std::string_view key;
  M C::*member;
};
// Deduces C and M from the member pointer, so a row needs no template arguments and follows by
// itself when a member changes its type.
template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*member) {
  return {key, member};
}

// The result is a tuple and not an array because M differs from row to row. A walk meets the
// fields in row order, so moving a row can reorder what is written from the table.
constexpr auto fieldsOf(const DeviceInfo*) {
  return std::tuple{field("id", &DeviceInfo::id),
                    field("name", &DeviceInfo::name),
                    field("model", &DeviceInfo::model),
                    field("modelName", &DeviceInfo::modelName),
                    field("panelWidth", &DeviceInfo::panelWidth),
                    field("panelHeight", &DeviceInfo::panelHeight),
                    field("panelWidthMM", &DeviceInfo::panelWidthMM),
                    field("panelHeightMM", &DeviceInfo::panelHeightMM),
                    field("appVersion", &DeviceInfo::appVersion),
                    field("decoders", &DeviceInfo::decoders),
                    field("receiverOnly", &DeviceInfo::receiverOnly)};
}
// The table of the plain model struct. control::StreamConfig further down is another type with its
// own overload, a message with one value under "_0".
constexpr auto fieldsOf(const StreamConfig*) {
  return std::tuple{field("width", &StreamConfig::width), field("height", &StreamConfig::height),
                    field("tenBit", &StreamConfig::tenBit), field("fps", &StreamConfig::fps)};
}

constexpr auto fieldsOf(const input::Key*) {
  using T = input::Key;
  return std::tuple{field("code", &T::code), field("down", &T::down), field("flags", &T::flags)};
}
constexpr auto fieldsOf(const input::Flags*) {
  using T = input::Flags;
  return std::tuple{field("code", &T::code), field("flags", &T::flags)};
}
constexpr auto fieldsOf(const input::MouseMove*) {
  using T = input::MouseMove;
  return std::tuple{field("x", &T::x), field("y", &T::y)};
}
constexpr auto fieldsOf(const input::MouseButton*) {
  using T = input::MouseButton;
  return std::tuple{field("button", &T::button), field("down", &T::down), field("x", &T::x),
                    field("y", &T::y), field("clicks", &T::clicks)};
}
constexpr auto fieldsOf(const input::Scroll*) {
  using T = input::Scroll;
  return std::tuple{field("dx", &T::dx), field("dy", &T::dy), field("continuous", &T::continuous),
                    field("phase", &T::phase), field("momentum", &T::momentum)};
}

namespace c = control;
constexpr auto fieldsOf(const c::Hello*) {
  return std::tuple{field("info", &c::Hello::info), field("intent", &c::Hello::intent),
                    field("known", &c::Hello::known)};
}
constexpr auto fieldsOf(const c::PairStart*) { return std::tuple{field("commit", &c::PairStart::commit)}; }
// Key and member name are independent: the member is nonce, the key is "_0". Renaming the member
// leaves the wire as it is, while changing the string alters it.
constexpr auto fieldsOf(const c::PairNonce*) { return std::tuple{field("_0", &c::PairNonce::nonce)}; }
// Has the same shape as PairNonce, so the payload alone cannot tell the two messages apart; their
// types and case names do.
constexpr auto fieldsOf(const c::PairReveal*) { return std::tuple{field("_0", &c::PairReveal::nonce)}; }
constexpr auto fieldsOf(const c::Accept*) {
  return std::tuple{field("info", &c::Accept::info), field("brightness", &c::Accept::brightness),
                    field("volume", &c::Accept::volume)};
}
// A single field may still be labelled: the key here is "reason", so this payload does not count
// as an unlabelled value.
constexpr auto fieldsOf(const c::Reject*) { return std::tuple{field("reason", &c::Reject::reason)}; }
constexpr auto fieldsOf(const c::StreamConfig*) { return std::tuple{field("_0", &c::StreamConfig::config)}; }
constexpr auto fieldsOf(const c::PauseVideo*) { return std::tuple{field("_0", &c::PauseVideo::paused)}; }
constexpr auto fieldsOf(const c::Ping*) { return std::tuple{field("_0", &c::Ping::time)}; }
constexpr auto fieldsOf(const c::Pong*) { return std::tuple{field("_0", &c::Pong::time)}; }
constexpr auto fieldsOf(const c::FrameShown*) { return std::tuple{field("_0", &c::FrameShown::timestamp)}; }
constexpr auto fieldsOf(const c::ReceiverStats*) { return std::tuple{field("fps", &c::ReceiverStats::fps)}; }
constexpr auto fieldsOf(const c::SetBrightness*) { return std::tuple{field("_0", &c::SetBrightness::level)}; }
constexpr auto fieldsOf(const c::SetVolume*) { return std::tuple{field("_0", &c::SetVolume::level)}; }
constexpr auto fieldsOf(const c::RemoteLevels*) {
  return std::tuple{field("brightness", &c::RemoteLevels::brightness),
                    field("volume", &c::RemoteLevels::volume)};
}
constexpr auto fieldsOf(const c::Input*) { return std::tuple{field("_0", &c::Input::event)}; }
constexpr auto fieldsOf(const c::ControlMode*) {
  return std::tuple{field("forwarding", &c::ControlMode::forwarding)};
}
constexpr auto fieldsOf(const c::Diagnostics*) {
  return std::tuple{field("log", &c::Diagnostics::log), field("crashes", &c::Diagnostics::crashes)};
}
constexpr auto fieldsOf(const c::CursorPos*) {
  return std::tuple{field("x", &c::CursorPos::x), field("y", &c::CursorPos::y),
                    field("visible", &c::CursorPos::visible)};
}
constexpr auto fieldsOf(const c::Cursor*) {
  using T = c::Cursor;
  return std::tuple{field("png", &T::png),       field("hotX", &T::hotX),
                    field("hotY", &T::hotY),     field("width", &T::width),
                    field("height", &T::height), field("displayWidth", &T::displayWidth)};
}
// The messages without payload.
constexpr auto fieldsOf(const c::PairConfirm*) { return std::tuple{}; }
// A message without payload still needs its overload, or generic code that calls fieldsOf for each
// case would not compile. A walk over the empty tuple does nothing.
constexpr auto fieldsOf(const c::RequestKeyframe*) { return std::tuple{}; }
constexpr auto fieldsOf(const c::SleepDisplay*) { return std::tuple{}; }
constexpr auto fieldsOf(const c::WakeDisplay*) { return std::tuple{}; }
constexpr auto fieldsOf(const c::RequestDiagnostics*) { return std::tuple{}; }
constexpr auto fieldsOf(const c::UserStop*) { return std::tuple{}; }
constexpr auto fieldsOf(const c::Bye*) { return std::tuple{}; }

// Declared without a body: names come only from the specialisations below, so another tagged union
// needs a specialisation of its own before its names can be asked for.
template <class V>
constexpr std::span<const std::string_view> caseNames();
template <>
constexpr std::span<const std::string_view> caseNames<Control>() {
  return kControlNames;
}
template <>
constexpr std::span<const std::string_view> caseNames<InputEvent>() {
  return kInputEventNames;
}

}  // namespace orv::model::internal
