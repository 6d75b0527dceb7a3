#pragma once
// Small fixtures shared by the tests.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/ManualQueue.h"
#include "model/Control.h"
#include "model/DeviceInfo.h"
#include "platform/Facilities.h"

namespace orv::test {

namespace fs = std::filesystem;

// A fresh directory under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& sub) const { return path_ / sub; }

 private:
  fs::path path_;
};

// Sets (or with nullopt unsets) an environment variable and restores it when it goes.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Installs a fresh ManualQueue as the main queue for the object's life.
class ScopedMainQueue {
 public:
  ScopedMainQueue();
  ~ScopedMainQueue();
  ScopedMainQueue(const ScopedMainQueue&) = delete;
  ScopedMainQueue& operator=(const ScopedMainQueue&) = delete;
  base::ManualQueue& operator*() { return queue_; }
  base::ManualQueue* operator->() { return &queue_; }

 private:
  base::ManualQueue queue_;
  base::Queue* previous_;
};

// Keeps the installed facilities as they are when it is made and puts them back when it
// goes, so that a test may replace any of them (`facilities->displays = ...`) without
// leaving them patched for the next test. Made from a set, it installs that set for its
// life. Every test that changes facilities() goes through one of these.
class ScopedFacilities {
 public:
  ScopedFacilities();
  explicit ScopedFacilities(platform::Facilities set);
  ~ScopedFacilities();
  ScopedFacilities(const ScopedFacilities&) = delete;
  ScopedFacilities& operator=(const ScopedFacilities&) = delete;
  platform::Facilities& operator*() { return platform::facilities(); }
  platform::Facilities* operator->() { return &platform::facilities(); }

 private:
  platform::Facilities saved_;
};

// Runs a program (searched in PATH) to its end: its exit status, or -1 when it could not
// run or did not exit.
int runProgram(std::vector<std::string> args);

// The messages of one kind among `messages`, in order.
template <class T>
std::vector<T> controlsOf(const std::vector<model::Control>& messages) {
  std::vector<T> out;
  for (const auto& m : messages) {
    if (const auto* t = std::get_if<T>(&m)) out.push_back(*t);
  }
  return out;
}

// A machine's card with an id, a name and a desktop model.
model::DeviceInfo card(std::string id, std::string name);

// What a shell command prints on standard output (run to its end).
std::string commandOutput(const std::string& command);

// A file of tests/data/ ("noise/x.json").
fs::path testData(const fs::path& relative);
// The source tree's root.
fs::path sourceDir();

}  // namespace orv::test
