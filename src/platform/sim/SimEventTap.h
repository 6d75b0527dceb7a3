#pragma once
// An event tap played by the test: it delivers what the test posts, says whether the
// keyboard is taken, and can be told to refuse starting or taking the keyboard. Native key
// events of windows are taken as wire codes and flags as they stand.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventTap.h"

namespace orv::platform::sim {

class SimEventTap final : public EventTap, public std::enable_shared_from_this<SimEventTap> {
 public:
  base::Result<std::unique_ptr<EventTapSession>> start(std::function<void(const TapEvent&)> onEvent) override;
  std::optional<TapEvent> windowKey(bool down, std::uint32_t nativeCode, std::uint32_t nativeModifiers,
                                    bool autoRepeat) override;

  // Starting fails with `why` from now on (nullopt: starts again).
  void refuseStart(std::optional<std::string> why) { refuseStart_ = std::move(why); }
  // Taking the keyboard fails with `why` from now on (another program holds it).
  void refuseKeyboard(std::optional<std::string> why) { refuseKeyboard_ = std::move(why); }

  bool running() const { return handler_ != nullptr; }
  bool keyboardTaken() const { return keyboardTaken_; }
  int starts() const { return starts_; }

  // Delivers an event to the running tap, as the system would (main queue); nothing
  // happens while no tap runs.
  void deliver(const TapEvent& event);

 private:
  class Session;
  std::function<void(const TapEvent&)> handler_;
  std::optional<std::string> refuseStart_;
  std::optional<std::string> refuseKeyboard_;
  bool keyboardTaken_ = false;
  int starts_ = 0;
};

}  // namespace orv::platform::sim
