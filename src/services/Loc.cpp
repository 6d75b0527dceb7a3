/*
 * Turns a language choice into at most two in-memory tables and answers text lookups from them.
 * apply() updates the defaults and reads the files first, then swaps both tables and current_
 * under mutex_, which text() holds for its lookup. format() builds on text() and goes back to the
 * German key when a translation cannot be used. The mutex is not recursive, so format() holds no
 * lock while it calls text(), current() and logOnce().
 */
#include "services/Loc.h"

#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "base/Signal.h"
#include "model/AppSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/Facilities.h"
#include "services/Log.h"
#include "services/Resources.h"

namespace orv::services {
namespace {

// A table holds a few thousand short texts at most; the bound keeps a stray file from
// being read whole.
constexpr std::size_t kMaxTableBytes = 4u << 20;

}  // namespace

Loc& Loc::shared() {
  static Loc* loc = [] {
    auto& f = platform::facilities();
    return new Loc(f.defaults, f.languages, resourcesDirectory() / "Localization");  // lives for the run
  }();
  return *loc;
}

Loc::Loc(std::shared_ptr<platform::DefaultsStore> defaults,
         std::shared_ptr<const platform::SystemLanguages> system, std::filesystem::path tablesDirectory)
    : defaults_(std::move(defaults)), system_(std::move(system)), tables_(std::move(tablesDirectory)) {
  std::string stored = defaults_->optionalString("appLanguage").value_or("system");
  apply(AppLanguage::fromRawValue(stored).value_or(AppLanguage::system));
}

base::Subscription Loc::follow(model::AppSettings& settings) {
  // The handler captures this, so the translator must outlive the returned subscription.
  return settings.language.subscribeToStored([this](const AppLanguage& chosen) { apply(chosen); });
}

void Loc::apply(AppLanguage language) {
  if (language == AppLanguage::system) {
    // Removed before resolving: fromSystem gets the same store, which could still hold the code of
    // an earlier explicit choice.
    defaults_->remove("AppleLanguages");
    language = AppLanguage::fromSystem(*defaults_, system_->preferred());
  } else {
    defaults_->set("AppleLanguages", std::vector<std::string>{std::string(language.rawValue())});
  }
  // Loading happens before the lock is taken; the swap under it is all or nothing.
  Table table = language == AppLanguage::de ? Table() : load(language.rawValue());
  // French would load fr.json and en.json, English only en.json, German neither.
  Table fallback = language == AppLanguage::de || language == AppLanguage::en ? Table() : load("en");
  std::lock_guard lock(mutex_);
  current_ = language;
  table_ = std::move(table);
  fallback_ = std::move(fallback);
}

Loc::Table Loc::load(std::string_view code) const {
  auto text = base::readTextFile(tables_ / (std::string(code) + ".json"), kMaxTableBytes);
  if (!text) return {};
  // With exceptions off, a syntax error yields a discarded value, which the object check below
  // also turns away.
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return {};
  Table table;
  for (const auto& [key, value] : json.items()) {
    // One value that is not a string drops the entries collected so far too: {"Ja": "Yes", "Nein":
    // 1} gives an empty table.
    if (!value.is_string()) return {};
    table.emplace(key, value.get<std::string>());
  }
  return table;
}

std::string Loc::text(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (current_ == AppLanguage::de) return std::string(key);
  if (auto it = table_.find(key); it != table_.end()) return it->second;
  if (auto it = fallback_.find(key); it != fallback_.end()) return it->second;
  return std::string(key);
}

std::string Loc::format(std::string_view key, std::span<const FormatArg> args) const {
  std::string translated = text(key);
  // Equal texts mean German, no translation or an identical one; the key is then formatted
  // directly, with no mismatch logged.
  if (translated != key) {
    if (placeholders(translated) == placeholders(key)) {
      if (auto formatted = formatText(translated, args)) return *formatted;
    }
    logOnce(key, "Übersetzung (" + std::string(current().rawValue()) + ") passt nicht zu \"" +
                     std::string(key) + "\", der deutsche Text wird gezeigt");
  }
  if (auto formatted = formatText(key, args)) return *formatted;
  // Shares logged_ with the message above, so a key already logged for its translation adds no
  // second line here.
  logOnce(key, "Text \"" + std::string(key) + "\" passt nicht zu seinen Argumenten");
  return std::string(key);
}

AppLanguage Loc::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void Loc::logOnce(std::string_view key, const std::string& line) const {
  {
    std::lock_guard lock(mutex_);
    // Keys stay in the set across language changes. The lock ends with this block, before the line
    // is written.
    if (!logged_.emplace(key).second) return;
  }
  Log::info(line);
}

std::string L(std::string_view key) { return Loc::shared().text(key); }

}  // namespace orv::services
