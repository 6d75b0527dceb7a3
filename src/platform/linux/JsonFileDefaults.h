#pragma once
// The user defaults as one JSON object in a file, by default
// $XDG_CONFIG_HOME/orvelline/defaults.json ($ORV_DEFAULTS_FILE names another file, so that
// tests and trial runs keep away from the user's own).
//
// Several processes may share the file. Every write takes an exclusive flock(2) on
// "<file>.lock" beside it, reads the file again, changes the one key and replaces the file
// atomically (temporary file, fsync, rename), so that two processes writing different keys
// lose neither, and setIfAbsent() decides on what the file holds under that lock. Reads answer from the
// values of the last read, which happens at the first use and again at every write; changes of other
// processes show after our next write.
//
// A file that does not hold a JSON object is never thrown away: it is renamed to
// "<file>.damaged-<time>", reported (platform::report), and the store starts from what it
// knew. Values of other types than the store's (null, objects, mixed lists) stay in the
// file untouched but read as absent. Registered fallbacks live in memory only.
//
// Writes block the caller on the file and its fsync (a few milliseconds); they are rare.

#include <filesystem>
#include <mutex>

#include "base/Result.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"

namespace orv::platform::linux_ {

class JsonFileDefaults final : public DefaultsStore {
 public:
  // $ORV_DEFAULTS_FILE when set, else $XDG_CONFIG_HOME/orvelline/defaults.json.
  static std::filesystem::path standardFile(const Environment& env);

  // Touches nothing until the first read or write.
  explicit JsonFileDefaults(std::filesystem::path file);

  void registerDefaults(const DefaultValues& fallbacks) override;
  std::optional<DefaultValue> value(std::string_view key) const override;
  void set(std::string_view key, DefaultValue value) override;
  void remove(std::string_view key) override;
  DefaultValue setIfAbsent(std::string_view key, DefaultValue value) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  void loadLocked() const;
  // Read-merge-write of one key under the file lock; nullopt removes it. With `onlyIfAbsent`
  // a key the file already holds keeps its value.
  base::Status writeLocked(std::string_view key, const std::optional<DefaultValue>& value,
                           bool onlyIfAbsent = false);

  const std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards the fields below
  mutable bool loaded_ = false;
  mutable DefaultValues stored_;
  DefaultValues registered_;
};

}  // namespace orv::platform::linux_
