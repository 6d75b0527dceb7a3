#include "platform/absent/AbsentBackends.h"

#include <unistd.h>

namespace orv::platform::absent {
namespace {

class NoAdvertisement final : public DnsSdAdvertisement {
 public:
  void update(const std::string&, const base::Bytes&) override {}
};

class NoBrowse final : public DnsSdBrowse {};

// The handler runs on the queue, as every DNS-SD handler does, never inside the call.
void reportFailed(base::Queue& queue, DnsSdStateHandler onState, std::string why) {
  if (!onState) return;
  queue.async([onState = std::move(onState), why = std::move(why)] { onState(DnsSdState::failed, why); });
}

}  // namespace

void AbsentDefaults::registerDefaults(const DefaultValues& fallbacks) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : fallbacks) registered_.insert_or_assign(key, value);
}

std::optional<DefaultValue> AbsentDefaults::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = registered_.find(key);
  if (it == registered_.end()) return std::nullopt;
  return it->second;
}

void AbsentSystemLog::write(std::string_view line) {
  std::string text(line);
  text += '\n';
  // One write per line, so lines of several threads do not interleave; a failure has
  // nowhere else to go.
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

std::unique_ptr<DnsSdAdvertisement> AbsentDnsSd::advertise(const DnsSdService&, base::Queue& queue,
                                                           DnsSdStateHandler onState) {
  reportFailed(queue, std::move(onState), why());
  return std::make_unique<NoAdvertisement>();
}

std::unique_ptr<DnsSdBrowse> AbsentDnsSd::browse(const std::string&, base::Queue& queue, DnsSdResultsHandler,
                                                 DnsSdStateHandler onState) {
  reportFailed(queue, std::move(onState), why());
  return std::make_unique<NoBrowse>();
}

}  // namespace orv::platform::absent
