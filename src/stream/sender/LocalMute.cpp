#include "stream/sender/LocalMute.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "platform/Facilities.h"
#include "services/Log.h"
#include "services/SystemControl.h"

namespace orv::stream {
namespace {

namespace SystemControl = services::SystemControl;

// The record: the output, its mute state before ("true"/"false"), the process that muted.
struct Record {
  std::string device;
  bool previous = false;
  long pid = 0;
};

platform::DefaultsStore& store() { return *platform::facilities().defaults; }

std::optional<Record> readRecord() {
  auto list = store().stringList(LocalMute::kStateKey);
  if (list.size() != 3) return std::nullopt;
  Record r;
  r.device = list[0];
  r.previous = list[1] == "true";
  const auto& pid = list[2];
  auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), r.pid);
  if (ec != std::errc() || end != pid.data() + pid.size() || r.pid <= 0) return std::nullopt;
  return r;
}

bool processAlive(long pid) {
  if (pid == static_cast<long>(getpid())) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

LocalMute::~LocalMute() { restore(); }

void LocalMute::mute() {
  if (previous_) return;
  previous_ = SystemControl::isMuted();
  // Written before the change: a crash right after it still finds what to undo.
  store().set(kStateKey, std::vector<std::string>{SystemControl::defaultOutputDevice(),
                                                  *previous_ ? "true" : "false", std::to_string(getpid())});
  SystemControl::setMuted(true);
}

void LocalMute::restore() {
  if (!previous_) return;
  SystemControl::setMuted(*previous_);
  previous_.reset();
  store().remove(kStateKey);
}

void LocalMute::undoStale() {
  if (store().value(kStateKey) == std::nullopt) return;
  auto record = readRecord();
  if (record && processAlive(record->pid)) return;  // a running session's, here or in another run
  store().remove(kStateKey);
  if (!record || record->previous) return;
  // Only the output that was muted, and only while it still is.
  if (SystemControl::defaultOutputDevice() != record->device || !SystemControl::isMuted()) return;
  SystemControl::setMuted(false);
  services::Log::info("Sender: Stummschaltung eines beendeten Laufs aufgehoben (" + record->device + ")");
}

}  // namespace orv::stream
