#pragma once
// The readable text form of a control message, for diagnostic output (the connection
// probe prints a peer's answer with it): the message's name, then its values in
// parentheses, each behind its label and ": ", separated by ", "; a single unlabelled
// value stands alone. Texts are quoted with their control characters escaped (so that a
// peer's text cannot drive a terminal), bytes are "N bytes", an absent value is nil,
// numbers have a decimal point, lists are in brackets and records carry their type name:
//
//   reject(reason: "Beschäftigt")
//   accept(info: DeviceInfo(id: "A1", name: "Atelier", ..., decoders: ["hevc", "h264"],
//          receiverOnly: nil), brightness: 0.5, volume: 0.25)
//   ping(12.5)      pairStart(commit: 32 bytes)      bye
//
// The labels are the messages' JSON keys. Thread-safe.

#include <string>

#include "model/Control.h"

namespace orv::model {

std::string describe(const Control& message);
std::string describe(const InputEvent& event);
std::string describe(const DeviceInfo& card);

}  // namespace orv::model
