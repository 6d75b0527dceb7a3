#pragma once
// The control messages two peers exchange, one per control frame: greeting and answer,
// pairing, stream set-up, flow and statistics, remote levels, input, pointer, display
// sleep, diagnostics and the end of a session. WireJson.h writes and reads their JSON
// form; a message named "x" there is the case control::X here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Bytes.h"
#include "model/DeviceInfo.h"
#include "model/InputEvent.h"
#include "model/Intent.h"
#include "model/StreamConfig.h"

namespace orv::model {
namespace control {

// The connecting side's greeting; `known`: it already trusts the receiver's key for
// the receiver's id.
struct Hello {
  DeviceInfo info;
  Intent intent = Intent::push;
  bool known = false;
  bool operator==(const Hello&) const = default;
};

// Pairing: the acceptor's 32-byte commitment, the two 32-byte nonces, each user's confirm.
struct PairStart {
  base::Bytes commit;
  bool operator==(const PairStart&) const = default;
};
struct PairNonce {
  base::Bytes nonce;
  bool operator==(const PairNonce&) const = default;
};
struct PairReveal {
  base::Bytes nonce;
  bool operator==(const PairReveal&) const = default;
};
struct PairConfirm {
  bool operator==(const PairConfirm&) const = default;
};

// The accepting side's answer: its card, display brightness and output volume (0 to 1).
struct Accept {
  DeviceInfo info;
  float brightness = 0;
  float volume = 0;
  bool operator==(const Accept&) const = default;
};

// A refusal with a user-visible reason; a busy refusal begins with U+2060.
struct Reject {
  std::string reason;
  bool operator==(const Reject&) const = default;
};

struct StreamConfig {
  model::StreamConfig config;
  bool operator==(const StreamConfig&) const = default;
};

struct RequestKeyframe {
  bool operator==(const RequestKeyframe&) const = default;
};

// True while input stays on the displaying side and its stream window is hidden.
struct PauseVideo {
  bool paused = false;
  bool operator==(const PauseVideo&) const = default;
};

// The sender's media clock in seconds, echoed back in Pong.
struct Ping {
  double time = 0;
  bool operator==(const Ping&) const = default;
};
struct Pong {
  double time = 0;
  bool operator==(const Pong&) const = default;
};

// The timestamp of the video packet just shown.
struct FrameShown {
  double timestamp = 0;
  bool operator==(const FrameShown&) const = default;
};

// Frames shown in the last second.
struct ReceiverStats {
  double fps = 0;
  bool operator==(const ReceiverStats&) const = default;
};

// Levels are 0 to 1.
struct SetBrightness {
  float level = 0;
  bool operator==(const SetBrightness&) const = default;
};
struct SetVolume {
  float level = 0;
  bool operator==(const SetVolume&) const = default;
};
struct RemoteLevels {
  float brightness = 0;
  float volume = 0;
  bool operator==(const RemoteLevels&) const = default;
};

struct Input {
  InputEvent event;
  bool operator==(const Input&) const = default;
};

// Keyboard and mouse of the displaying side go to the sending side.
struct ControlMode {
  bool forwarding = false;
  bool operator==(const ControlMode&) const = default;
};

struct SleepDisplay {
  bool operator==(const SleepDisplay&) const = default;
};
struct WakeDisplay {
  bool operator==(const WakeDisplay&) const = default;
};
struct RequestDiagnostics {
  bool operator==(const RequestDiagnostics&) const = default;
};
struct Diagnostics {
  std::string log;
  std::vector<std::string> crashes;
  bool operator==(const Diagnostics&) const = default;
};

// The pointer position as fractions 0 to 1 of the sender's virtual display, origin top left.
struct CursorPos {
  double x = 0;
  double y = 0;
  bool visible = false;
  bool operator==(const CursorPos&) const = default;
};

// The pointer image as PNG with its hot spot and size in points, and the width of the
// sender's virtual display in points.
struct Cursor {
  base::Bytes png;
  double hotX = 0;
  double hotY = 0;
  double width = 0;
  double height = 0;
  double displayWidth = 0;
  bool operator==(const Cursor&) const = default;
};

struct UserStop {
  bool operator==(const UserStop&) const = default;
};
struct Bye {
  bool operator==(const Bye&) const = default;
};

}  // namespace control

using Control =
    std::variant<control::Hello, control::PairStart, control::PairNonce, control::PairReveal,
                 control::PairConfirm, control::Accept, control::Reject, control::StreamConfig,
                 control::RequestKeyframe, control::PauseVideo, control::Ping, control::Pong,
                 control::FrameShown, control::ReceiverStats, control::SetBrightness, control::SetVolume,
                 control::RemoteLevels, control::Input, control::ControlMode, control::SleepDisplay,
                 control::WakeDisplay, control::RequestDiagnostics, control::Diagnostics, control::CursorPos,
                 control::Cursor, control::UserStop, control::Bye>;

// The JSON names of the cases, in the order of the variant.
inline constexpr std::array<std::string_view, 27> kControlNames = {"hello",
                                                                   "pairStart",
                                                                   "pairNonce",
                                                                   "pairReveal",
                                                                   "pairConfirm",
                                                                   "accept",
                                                                   "reject",
                                                                   "streamConfig",
                                                                   "requestKeyframe",
                                                                   "pauseVideo",
                                                                   "ping",
                                                                   "pong",
                                                                   "frameShown",
                                                                   "receiverStats",
                                                                   "setBrightness",
                                                                   "setVolume",
                                                                   "remoteLevels",
                                                                   "input",
                                                                   "controlMode",
                                                                   "sleepDisplay",
                                                                   "wakeDisplay",
                                                                   "requestDiagnostics",
                                                                   "diagnostics",
                                                                   "cursorPos",
                                                                   "cursor",
                                                                   "userStop",
                                                                   "bye"};
static_assert(kControlNames.size() == std::variant_size_v<Control>);

// The message's JSON name ("ping"), for log lines.
inline std::string_view controlName(const Control& message) { return kControlNames[message.index()]; }

}  // namespace orv::model
