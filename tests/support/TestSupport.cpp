/*
 * Guards that change process-wide state for one test and put it back when they go out of scope,
 * plus helpers for files and child programs. Each guard saves the old value before setting its
 * own, so nested ones must end in reverse order.
 */
#include "support/TestSupport.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace orv::test {

namespace {
base::Queue* currentMain() {
  // Queue::main() aborts when none is installed; the test main always installs one.
  return &base::Queue::main();
}
}  // namespace

// mkdtemp() writes the unique name over the X's, hence the mutable string.
TempDir::TempDir() {
  fs::path base = fs::temp_directory_path() / "orv-test-XXXXXX";
  std::string pattern = base.string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied, since setenv() may invalidate the pointer. No value removes the variable, while an
  // empty string sets it to empty.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedMainQueue::ScopedMainQueue() : previous_(currentMain()) { base::Queue::setMain(&queue_); }

// Runs before the member `queue_` is destroyed, so the main queue never dangles.
ScopedMainQueue::~ScopedMainQueue() { base::Queue::setMain(previous_); }

ScopedFacilities::ScopedFacilities() : saved_(platform::facilities()) {}

ScopedFacilities::ScopedFacilities(platform::Facilities set) : ScopedFacilities() {
  platform::facilities() = std::move(set);
}

// Assigned in place: references to the installed set stay valid, and the replaced
// backends are released now rather than at the end of the process.
ScopedFacilities::~ScopedFacilities() { platform::facilities() = std::move(saved_); }

// `args` must hold at least the program's name, looked up in PATH. Returns the exit code, or -1 if
// it couldn't start or a signal ended it.
int runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

model::DeviceInfo card(std::string id, std::string name) {
  model::DeviceInfo info;
  info.id = std::move(id);
  info.name = std::move(name);
  info.model = "Mac14,2";
  return info;
}

fs::path testData(const fs::path& relative) { return fs::path(ORV_TEST_DATA_DIR) / relative; }

fs::path sourceDir() { return ORV_SOURCE_DIR; }

// Runs through the shell and collects standard output only; the exit status is dropped, so a
// failing command may just give an empty string.
std::string commandOutput(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

}  // namespace orv::test
