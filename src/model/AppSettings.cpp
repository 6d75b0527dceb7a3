/*
 * Builds the settings object from a defaults store and hands out the one instance the program
 * shares. The store pointer is the first member, and registering the fallbacks happens inside its
 * initialiser, so every later initialiser can already read through it. Enumerations go through one
 * helper that turns stored text into a case; the other settings are read by their own type. What
 * happens on an assignment is in the header's templates.
 */
#include "model/AppSettings.h"

#include "platform/Facilities.h"

namespace orv::model {
namespace {

// The six values that answer for keys the user never changed; registering writes nothing.
std::shared_ptr<platform::DefaultsStore> withFallbacks(std::shared_ptr<platform::DefaultsStore> d) {
  // `audioRoute` is registered as text because readEnum fetches enumerations with stringValue.
  d->registerDefaults({
      {"allowRemoteStart", true},
      {"visibleAsDisplay", true},
      {"resumeAfterSleep", true},
      {"edgeSwitch", true},
      {"showMenuBarIcon", true},
      {"audioRoute", std::string("remote")},
  });
  // Returning the pointer lets the constructor register and initialise `d_` in a single
  // expression.
  return d;
}

// `absent` answers for a missing value and also for text that names no case: a stored
// "appLanguage" of "pt" gives `system`. The stored text itself is left as it is.
template <class E>
E readEnum(const platform::DefaultsStore& d, std::string_view key, E absent) {
  return E::fromRawValue(d.stringValue(key)).value_or(absent);
}

}  // namespace

AppSettings& AppSettings::shared() {
  assert(base::Queue::main().isCurrent());
  // The store is taken from the facilities on the first call only, so they must be installed
  // before it. The object is never deleted, which keeps references to it valid until the process
  // ends.
  static auto* settings = new AppSettings(platform::facilities().defaults);  // lives for the run
  return *settings;
}

// Every setting is read once, in the order of the members, after the fallbacks are in.
AppSettings::AppSettings(std::shared_ptr<platform::DefaultsStore> defaults)
    : d_(withFallbacks(std::move(defaults))),
      resolution(*this, "resolution", readEnum<ResolutionOption>(*d_, "resolution", ResolutionOption::auto_)),
      colorMode(*this, "colorMode", readEnum<ColorMode>(*d_, "colorMode", ColorMode::standard)),
      lowLatency(*this, "lowLatency", d_->boolValue("lowLatency")),
      allowRemoteStart(*this, "allowRemoteStart", d_->boolValue("allowRemoteStart")),
      visibleAsDisplay(*this, "visibleAsDisplay", d_->boolValue("visibleAsDisplay")),
      syncDisplaySleep(*this, "syncDisplaySleep", d_->boolValue("syncDisplaySleep")),
      autoReconnect(*this, "autoReconnect", d_->boolValue("autoReconnect")),
      lastPeerID(*this, "lastPeerID", d_->stringValue("lastPeerID")),
      lastPeerName(*this, "lastPeerName", d_->stringValue("lastPeerName")),
      lastPeerIDs(*this, "lastPeerIDs", d_->stringList("lastPeerIDs")),
      arrangement(*this, "arrangement", readEnum<Arrangement>(*d_, "arrangement", Arrangement::mirror)),
      audioRoute(*this, "audioRoute", readEnum<AudioRoute>(*d_, "audioRoute", AudioRoute::remote)),
      useRemoteCamera(*this, "useRemoteCamera", d_->boolValue("useRemoteCamera")),
      lendCamera(*this, "lendCamera", d_->boolValue("lendCamera")),
      resumeAfterSleep(*this, "resumeAfterSleep", d_->boolValue("resumeAfterSleep")),
      resumePeerID(*this, "resumePeerID", d_->stringValue("resumePeerID")),
      edgeSwitch(*this, "edgeSwitch", d_->boolValue("edgeSwitch")),
      edgeSide(*this, "edgeSide", readEnum<EdgeSide>(*d_, "edgeSide", EdgeSide::left)),
      showMenuBarIcon(*this, "showMenuBarIcon", d_->boolValue("showMenuBarIcon")),
      language(*this, "appLanguage", readEnum<AppLanguage>(*d_, "appLanguage", AppLanguage::system)) {
  // One remembered display from before the list existed becomes the list. Nobody
  // observes the object yet, so nothing is announced.
  if (lastPeerIDs.value_.empty() && !lastPeerID.value_.empty()) {
    // With `lastPeerID` "A1" and an empty list, the list becomes {"A1"} and `lastPeerID` stays.
    // The write makes the next creation find a filled list and skip this step; a list emptied
    // later while `lastPeerID` is kept is filled again.
    lastPeerIDs.value_ = {lastPeerID.value_};
    d_->set("lastPeerIDs", lastPeerIDs.value_);
  }
}

base::Subscription AppSettings::subscribeObjectWillChange(std::function<void()> fn) {
  return objectWillChange_.subscribe(std::move(fn));
}

}  // namespace orv::model
