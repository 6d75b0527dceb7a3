#pragma once
// The user's settings: 20 observable values kept in the user defaults store.
//
// Creation registers six fallbacks with the store (never written by that), reads every
// setting once and moves a single remembered display ("lastPeerID") into "lastPeerIDs".
// From then on the values change only by assignment; changes other processes make to the
// store are not picked up.
//
// An assignment (also of the value the setting already holds), in this order:
//   1. the object's will-change subscribers are called, then the setting's subscribers
//      with the new value: the setting still holds the old one, so a subscriber works
//      with the value it receives;
//   2. the setting takes the value;
//   3. the value is written to the store under its key at once (booleans as booleans,
//      enumerations as their raw values, the list as a list of strings);
//   4. the setting's subscribers of stored values are called: the translator listens to
//      `language` there (services::Loc::follow), so it switches after the write.
//
// Thread: the main queue only; subscribers are called synchronously inside set().

#include <cassert>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Queue.h"
#include "base/Signal.h"
#include "model/AppLanguage.h"
#include "model/SettingsTypes.h"
#include "platform/DefaultsStore.h"

namespace orv::model {

class AppSettings {
 public:
  // One setting: its value, its assignment and its subscribers.
  template <class T>
  class Setting {
   public:
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

    const T& get() const { return value_; }
    void set(T value);
    // Hands the current value at once, then the value of every assignment.
    base::Subscription subscribe(std::function<void(const T&)> fn);
    // Only the values of later assignments.
    base::Subscription subscribeToChanges(std::function<void(const T&)> fn);
    // The values of later assignments once the setting holds them and they are written.
    base::Subscription subscribeToStored(std::function<void(const T&)> fn);
    // The user defaults key.
    const std::string& key() const { return key_; }

   private:
    friend class AppSettings;
    Setting(AppSettings& owner, std::string key, T initial)
        : owner_(owner), key_(std::move(key)), value_(initial) {}

    AppSettings& owner_;
    const std::string key_;
    T value_;
    base::Signal<T> subscribers_;
    base::Signal<T> stored_;
  };

  // The settings of the program, on the installed facilities' defaults store; created on
  // first use. Main queue. The program's start lets the translator follow its language
  // (services::Loc::shared().follow(AppSettings::shared())).
  static AppSettings& shared();

  // Settings of their own on `defaults` (tests).
  explicit AppSettings(std::shared_ptr<platform::DefaultsStore> defaults);
  AppSettings(const AppSettings&) = delete;
  AppSettings& operator=(const AppSettings&) = delete;

  // Called before every change of any setting.
  base::Subscription subscribeObjectWillChange(std::function<void()> fn);

 private:
  // Declared before the settings: they are built from it.
  const std::shared_ptr<platform::DefaultsStore> d_;
  base::Signal<> objectWillChange_;

 public:
  Setting<ResolutionOption> resolution;
  Setting<ColorMode> colorMode;
  Setting<bool> lowLatency;
  Setting<bool> allowRemoteStart;
  Setting<bool> visibleAsDisplay;
  Setting<bool> syncDisplaySleep;
  Setting<bool> autoReconnect;
  Setting<std::string> lastPeerID;
  Setting<std::string> lastPeerName;
  Setting<std::vector<std::string>> lastPeerIDs;
  Setting<Arrangement> arrangement;
  Setting<AudioRoute> audioRoute;
  Setting<bool> useRemoteCamera;
  Setting<bool> lendCamera;
  Setting<bool> resumeAfterSleep;
  Setting<std::string> resumePeerID;
  Setting<bool> edgeSwitch;
  Setting<EdgeSide> edgeSide;
  Setting<bool> showMenuBarIcon;
  Setting<AppLanguage> language;  // stored under "appLanguage"
};

namespace internal {
template <class T>
platform::DefaultValue storedForm(const T& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                std::is_same_v<T, std::vector<std::string>>) {
    return value;
  } else {
    return std::string(value.rawValue());
  }
}
}  // namespace internal

template <class T>
void AppSettings::Setting<T>::set(T value) {
  assert(base::Queue::main().isCurrent());
  owner_.objectWillChange_.notify();
  subscribers_.notify(value);
  value_ = std::move(value);
  owner_.d_->set(key_, internal::storedForm(value_));
  stored_.notify(value_);
}

template <class T>
base::Subscription AppSettings::Setting<T>::subscribe(std::function<void(const T&)> fn) {
  fn(value_);
  return subscribers_.subscribe(std::move(fn));
}

template <class T>
base::Subscription AppSettings::Setting<T>::subscribeToChanges(std::function<void(const T&)> fn) {
  return subscribers_.subscribe(std::move(fn));
}

template <class T>
base::Subscription AppSettings::Setting<T>::subscribeToStored(std::function<void(const T&)> fn) {
  return stored_.subscribe(std::move(fn));
}

}  // namespace orv::model
