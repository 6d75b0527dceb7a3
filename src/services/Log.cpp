#include "services/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/Files.h"
#include "base/SerialQueue.h"
#include "platform/Facilities.h"
#include "platform/Report.h"

namespace orv::services::Log {
namespace {

namespace fs = std::filesystem;

struct State {
  base::SerialQueue queue{"orvelline.log"};
  std::mutex mutex;  // guards the two fields below
  fs::path path;
  std::function<std::chrono::system_clock::time_point()> now;
};

State& state() {
  static State* s = [] {
    auto* created = new State;  // never destroyed: lines may be logged during exit
    created->path = base::homeDirectory() / "Library" / "Logs" / "Orvelline.log";
    std::error_code ec;
    fs::create_directories(created->path.parent_path(), ec);  // a failure shows at the first write
    return created;
  }();
  return *s;
}

// One open that creates a missing file and never truncates: a failed open loses this line
// only, and a process starting beside us (whose first line may just have created the
// file) keeps its lines.
void append(const fs::path& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// What the backends report (platform::report) belongs in this log, file included.
[[maybe_unused]] const bool kReportsRouted = [] {
  platform::setReportSink([](std::string_view message) { info(message); });
  return true;
}();

}  // namespace

std::string formatLine(std::chrono::system_clock::time_point when, std::string_view message) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(when);
  auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  std::string line;
  line.reserve(13 + message.size() + 1);
  line.append(stamp).append(" ").append(message).append("\n");
  return line;
}

void info(std::string_view message) {
  State& s = state();
  fs::path path;
  std::chrono::system_clock::time_point when;
  {
    std::lock_guard lock(s.mutex);
    path = s.path;
    when = s.now ? s.now() : std::chrono::system_clock::now();
  }
  std::string line = formatLine(when, message);
  std::string system = "Orvelline: ";
  system.append(message);
  platform::facilities().systemLog->write(system);
  s.queue.async([path = std::move(path), line = std::move(line)] { append(path, line); });
}

fs::path file() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.path;
}

void flush() {
  state().queue.sync([] {});
}

void setFile(const fs::path& path) {
  State& s = state();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::lock_guard lock(s.mutex);
  s.path = path;
}

void setWallClock(std::function<std::chrono::system_clock::time_point()> now) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.now = std::move(now);
}

}  // namespace orv::services::Log
