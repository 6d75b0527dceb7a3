/*
 * Keeps the settings in memory as typed values and carries each change into a JSON file. A lookup
 * goes through loadLocked(), which reads the file once per object, then asks the stored values and
 * after them the registered fallbacks. A change goes through writeLocked(), which reads the file
 * again under the file lock, edits one key, replaces the file and takes the stored values from the
 * result. The methods that read or change values hold the mutex throughout, and the Locked helpers
 * count on that.
 */
#include "platform/linux/JsonFileDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "platform/Report.h"

namespace orv::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Far above what the settings need (a few kilobytes); bounds what a read may allocate.
constexpr std::size_t kMaxFileBytes = 4u << 20;

struct Document {
  enum class State { ok, missing, damaged, unreadable } state = State::missing;
  json object;
  std::string problem;  // for damaged and unreadable
};

// Sorts the outcome of a read into the states, which decide what may happen to the file: a damaged
// one is moved aside and replaced, an unreadable one is left where it is. It takes no lock itself;
// the callers do.
Document readDocument(const fs::path& file) {
  Document d;
  auto text = base::readTextFile(file, kMaxFileBytes);
  if (!text) {
    switch (text.error().code) {
      case base::Errc::notFound:
        d.state = Document::State::missing;
        break;
      case base::Errc::invalidInput:  // larger than the bound
        d.state = Document::State::damaged;
        break;
      default:
        d.state = Document::State::unreadable;
        break;
    }
    d.problem = text.error().text;
    return d;
  }
  // Without exceptions a parse error yields a discarded value. An empty file ends here too, as
  // damaged and not as missing.
  d.object = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (d.object.is_discarded()) {
    d.state = Document::State::damaged;
    d.problem = "kein gültiges JSON";
  } else if (!d.object.is_object()) {
    d.state = Document::State::damaged;
    d.problem = "kein JSON-Objekt";
  } else {
    d.state = Document::State::ok;
  }
  return d;
}

// Keeps a damaged file aside and reports it; false when it could not be moved (then the
// file must not be replaced).
bool handleDamage(const fs::path& file, const std::string& problem) {
  auto aside = base::keepAside(file);
  if (!aside) {
    report("Einstellungen: " + file.string() + " ist beschädigt (" + problem +
           "), Aufbewahren fehlgeschlagen: " + aside.error().text);
    return false;
  }
  report("Einstellungen: " + file.string() + " ist beschädigt (" + problem + ") und wurde als " +
         aside->string() + " aufbewahrt");
  return true;
}

// Gives nullopt for what the store has no type for: null, objects, and a list with anything but
// texts in it. An empty list is a list of no texts.
std::optional<DefaultValue> fromJson(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean:
      return DefaultValue(v.get<bool>());
    case json::value_t::number_integer:
      return DefaultValue(v.get<std::int64_t>());
    // The parser gives non-negative integers as unsigned, so 5 arrives here and becomes the signed
    // 5. Above 9223372036854775807 the signed type has no room, and the number becomes a double,
    // which may round it.
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return DefaultValue(static_cast<double>(u));
      }
      return DefaultValue(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float:
      return DefaultValue(v.get<double>());
    case json::value_t::string:
      return DefaultValue(v.get<std::string>());
    case json::value_t::array: {
      std::vector<std::string> list;
      for (const auto& item : v) {
        if (!item.is_string()) return std::nullopt;
        list.push_back(item.get<std::string>());
      }
      return DefaultValue(std::move(list));
    }
    default:
      return std::nullopt;
  }
}

// A whole double keeps its type through the file: 2.0 is written as 2.0 and read back as a double,
// while the integer 2 is written as 2 and read back as an integer.
json toJson(const DefaultValue& value) {
  return std::visit([](const auto& v) { return json(v); }, value);
}

// Entries that do not convert are left out here but stay in the file, since writeLocked() edits
// the parsed object and not these values.
DefaultValues valuesOf(const json& object) {
  DefaultValues values;
  for (const auto& [key, v] : object.items()) {
    if (auto converted = fromJson(v)) values.emplace(key, std::move(*converted));
  }
  return values;
}

json objectOf(const DefaultValues& values) {
  json object = json::object();
  for (const auto& [key, v] : values) object[key] = toJson(v);
  return object;
}

}  // namespace

fs::path JsonFileDefaults::standardFile(const Environment& env) {
  if (auto named = env.get("ORV_DEFAULTS_FILE"); named && !named->empty()) return *named;
  return base::xdgConfigHome() / "orvelline" / "defaults.json";
}

JsonFileDefaults::JsonFileDefaults(fs::path file) : file_(std::move(file)) {}

void JsonFileDefaults::registerDefaults(const DefaultValues& fallbacks) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : fallbacks) registered_.insert_or_assign(key, value);
}

std::optional<DefaultValue> JsonFileDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (auto it = stored_.find(key); it != stored_.end()) return it->second;
  if (auto it = registered_.find(key); it != registered_.end()) return it->second;
  return std::nullopt;
}

void JsonFileDefaults::set(std::string_view key, DefaultValue value) {
  std::lock_guard lock(mutex_);
  loadLocked();
  // writeLocked() gets a copy, so the value is still whole for the fallback below.
  if (auto written = writeLocked(key, value); !written) {
    // This run still sees the value; the next start will not.
    stored_.insert_or_assign(std::string(key), std::move(value));
    report("Einstellungen: \"" + std::string(key) + "\" nicht gespeichert: " + written.error().text);
  }
}

void JsonFileDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (auto written = writeLocked(key, std::nullopt); !written) {
    if (auto it = stored_.find(key); it != stored_.end()) stored_.erase(it);
    report("Einstellungen: \"" + std::string(key) + "\" nicht entfernt: " + written.error().text);
  }
}

// Returns the value in force afterwards. If two processes ask with A and B at once and the first
// gets the file lock, it stores A; the second then finds A in the file and returns it too.
DefaultValue JsonFileDefaults::setIfAbsent(std::string_view key, DefaultValue value) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (auto written = writeLocked(key, value, /*onlyIfAbsent=*/true); !written) {
    // This run keeps what it knows, else the new value; the next start may choose again.
    stored_.try_emplace(std::string(key), std::move(value));
    report("Einstellungen: \"" + std::string(key) + "\" nicht gespeichert: " + written.error().text);
  }
  // The key is there on both paths: writeLocked() succeeds only with a value that converts, and
  // the failure branch inserts one.
  return stored_.find(key)->second;
}

void JsonFileDefaults::loadLocked() const {
  if (loaded_) return;
  // Set before the read, so that a missing or unreadable file is not tried again at each lookup;
  // writeLocked() reads it anew anyway.
  loaded_ = true;
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  // The lock keeps another process from replacing the file between our read and the
  // renaming of a damaged one.
  auto lock = base::FileLock::take(file_);
  Document d = readDocument(file_);
  switch (d.state) {
    case Document::State::ok:
      stored_ = valuesOf(d.object);
      break;
    case Document::State::missing:
      break;
    case Document::State::damaged:
      if (lock) {
        handleDamage(file_, d.problem);
      } else {
        report("Einstellungen: " + file_.string() + " ist beschädigt (" + d.problem +
               "): " + lock.error().text);
      }
      break;
    case Document::State::unreadable:
      report("Einstellungen: " + file_.string() + " ist nicht lesbar: " + d.problem);
      break;
  }
}

base::Status JsonFileDefaults::writeLocked(std::string_view key, const std::optional<DefaultValue>& value,
                                           bool onlyIfAbsent) {
  // The lock file lies beside the settings, so the folder must exist before the lock is taken.
  if (auto dir = base::ensureDirectory(file_.parent_path(), 0700); !dir) return dir.error();
  auto lock = base::FileLock::take(file_);
  if (!lock) return lock.error();
  // Another process may have written since the last read; starting from the older stored_ would
  // undo its keys.
  Document d = readDocument(file_);
  json object;
  switch (d.state) {
    case Document::State::ok:
      object = std::move(d.object);
      break;
    case Document::State::missing:
      object = json::object();
      break;
    case Document::State::damaged:
      if (!handleDamage(file_, d.problem))
        return base::makeError(base::Errc::io, "the damaged file is still in place");
      object = objectOf(stored_);  // what this process knew
      break;
    case Document::State::unreadable:
      // Replacing a file we cannot read would lose whatever it holds.
      return base::makeError(base::Errc::io, d.problem);
  }
  std::string name(key);
  // A value the store cannot convert, such as null, counts as absent and is overwritten.
  if (onlyIfAbsent && object.contains(name) && fromJson(object[name])) {
    stored_ = valuesOf(object);  // another process (or an earlier run) stored it first
    return base::Status::success();
  }
  if (value) {
    object[name] = toJson(*value);
  } else if (object.contains(name)) {
    object.erase(name);
  } else {
    stored_ = valuesOf(object);
    return base::Status::success();  // nothing to remove
  }
  // Texts that are not valid UTF-8 are written with U+FFFD in their place, never refused.
  std::string text = object.dump(2, ' ', false, json::error_handler_t::replace);
  text += '\n';
  if (auto written = base::writeFileAtomic(file_, base::asBytes(text), 0600); !written)
    return written.error();
  stored_ = valuesOf(object);
  return base::Status::success();
}

}  // namespace orv::platform::linux_
