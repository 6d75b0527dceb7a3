/*
 * Connects the update engine to observable fields, with data flowing both ways. start() adopts the
 * engine and copies its preferences into the fields; later assignments to those fields are written
 * back through their change handlers. The engine reports its findings through the delegate
 * methods, which refresh the fields and write the log. Until start() has succeeded, controller_ is
 * empty and nothing is passed to the engine.
 */
#include "app/Updater.h"

#include <cassert>

#include "base/NaturalOrder.h"
#include "base/Queue.h"
#include "platform/Facilities.h"
#include "services/Log.h"
#include "services/SystemInfo.h"

namespace orv::app {

Updater& Updater::shared() {
  assert(base::Queue::main().isCurrent());
  // The heap-held pointer is deliberately never deleted, so the updater is not destroyed among
  // other statics at exit. It is a shared_ptr because start() needs weak_from_this().
  static auto* updater =
      new std::shared_ptr<Updater>(std::make_shared<Updater>(platform::facilities().updates));
  return **updater;
}

Updater::Updater(std::shared_ptr<platform::UpdateEngine> engine)
    : autoCheck(true,
                [this](const bool& on) {
                  // The comparison stops an echo: when start() copies the engine's own value into
                  // the field, the two already agree and nothing is written back.
                  if (controller_ && controller_->automaticallyChecks() != on)
                    controller_->setAutomaticallyChecks(on);
                }),
      autoInstall(false,
                  [this](const bool& on) {
                    if (controller_ && controller_->automaticallyDownloads() != on)
                      controller_->setAutomaticallyDownloads(on);
                  }),
      engine_(std::move(engine)) {}

bool Updater::configured() {
  const auto& engine = platform::facilities().updates;
  return engine && engine->configured();
}

std::string Updater::shortVersion() { return shortForm(services::SystemInfo::appVersion()); }

std::string Updater::shortForm(std::string_view version) {
  // Without a blank, find() gives npos and substr() returns the whole text.
  return std::string(version.substr(0, version.find(' ')));
}

bool Updater::isOlder(std::string_view version) { return isOlder(version, shortVersion()); }

bool Updater::isOlder(std::string_view version, std::string_view ownVersion) {
  const std::string s = shortForm(version);
  if (s.empty()) return false;
  // For "1.9 (80)" against "1.10 (2)" the short forms 1.9 and 1.10 are compared; 9 is below 10, so
  // the result is true.
  return base::compareNumerically(s, shortForm(ownVersion)) < 0;
}

void Updater::start() {
  assert(base::Queue::main().isCurrent());
  // A second call returns here, because controller_ is already set.
  if (!engine_ || !engine_->configured() || controller_) return;
  // Set before the engine starts, so that a report arriving during start() already finds it.
  controller_ = engine_;
  controller_->start(weak_from_this());
  autoCheck.set(controller_->automaticallyChecks());
  autoInstall.set(controller_->automaticallyDownloads());
  lastCheck.set(controller_->lastCheckDate());
}

void Updater::check() {
  assert(base::Queue::main().isCurrent());
  if (activate) activate();
  if (controller_) controller_->checkForUpdates();
}

void Updater::updateFound(const platform::UpdateItem& item) {
  services::Log::info("Update gefunden: " + item.displayVersion + " (" + item.version + ")");
  availableVersion.set(item.displayVersion);
}

void Updater::noUpdateFound() { availableVersion.set(std::nullopt); }

void Updater::cycleFinished(const std::optional<platform::UpdateError>& error) {
  lastCheck.set(controller_ ? controller_->lastCheckDate() : std::nullopt);
  if (!error) return;
  // Finding nothing and cancelling are normal outcomes, so they are not logged as failures.
  if (error->code == platform::update_error::noUpdate || error->code == platform::update_error::cancelled)
    return;
  services::Log::info("Update-Suche fehlgeschlagen: " + error->domain + " " + std::to_string(error->code) +
                      " " + error->description);
}

void Updater::willInstall(const platform::UpdateItem& item) {
  services::Log::info("Update wird installiert: " + item.displayVersion);
}

}  // namespace orv::app
