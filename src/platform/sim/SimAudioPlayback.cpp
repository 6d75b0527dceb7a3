/*
 * Creates outputs that write what happens to them into a shared record, which the playback keeps
 * for good. The test reads the records and plays the engine's part through them. One mutex, the
 * playback's, guards all records, and callbacks run after it is released so that they may call
 * back in.
 */
#include "platform/sim/SimAudioPlayback.h"

namespace orv::platform::sim {

class SimAudioOutput final : public AudioOutput {
 public:
  SimAudioOutput(SimAudioPlayback& owner, std::shared_ptr<SimAudioPlayback::Record> record)
      : owner_(owner), record_(std::move(record)) {}
  // Pending completions stay in the record and can still be run. The configuration callback goes,
  // since its receiver may go with the output.
  ~SimAudioOutput() override {
    std::lock_guard lock(owner_.mutex_);
    record_->running = record_->playing = false;
    record_->destroyed = true;
    record_->onConfigurationChange = nullptr;
  }

  base::Status start() override {
    std::lock_guard lock(owner_.mutex_);
    // A running output succeeds even while failStarts() is set, and the call is not counted.
    if (record_->running) return {};
    if (owner_.startError_) return base::makeError(base::Errc::unavailable, *owner_.startError_);
    record_->running = true;
    ++record_->starts;
    return {};
  }
  bool isRunning() const override {
    std::lock_guard lock(owner_.mutex_);
    return record_->running;
  }
  void play() override {
    std::lock_guard lock(owner_.mutex_);
    record_->playing = true;
  }
  void stop() override {
    std::lock_guard lock(owner_.mutex_);
    record_->running = record_->playing = false;
    ++record_->stops;
  }
  void schedule(std::vector<float> samples, std::function<void()> done) override {
    std::lock_guard lock(owner_.mutex_);
    record_->scheduled.push_back(std::move(samples));
    record_->pending.push_back(std::move(done));
  }

 private:
  // A plain reference: the playback must outlive its outputs, whose destructor locks its mutex.
  SimAudioPlayback& owner_;
  std::shared_ptr<SimAudioPlayback::Record> record_;
};

std::unique_ptr<AudioOutput> SimAudioPlayback::createOutput(std::function<void()> onConfigurationChange) {
  auto record = std::make_shared<Record>();
  record->onConfigurationChange = std::move(onConfigurationChange);
  std::lock_guard lock(mutex_);
  records_.push_back(record);
  return std::make_unique<SimAudioOutput>(*this, std::move(record));
}

void SimAudioPlayback::failStarts(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  startError_ = std::move(text);
}

void SimAudioPlayback::changeConfiguration(bool stopEngine) {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    if (records_.empty()) return;
    auto& r = *records_.back();
    if (stopEngine) r.running = false;
    // Copied, as the output may be destroyed once the lock is released.
    notify = r.onConfigurationChange;
  }
  if (notify) notify();
}

int SimAudioPlayback::complete(int n, int output) {
  int ran = 0;
  // Each round looks again, so a buffer scheduled by a completion also counts. With three pending,
  // n = 2 runs two and leaves one; a negative n goes on until none is left.
  while (n < 0 || ran < n) {
    std::function<void()> done;
    {
      std::lock_guard lock(mutex_);
      auto count = static_cast<int>(records_.size());
      // With two outputs, -1 means index 1. An output created by a completion becomes the newest
      // for the next round.
      int index = output < 0 ? count - 1 : output;
      if (index < 0 || index >= count) break;
      auto& pending = records_[static_cast<std::size_t>(index)]->pending;
      if (pending.empty()) break;
      done = std::move(pending.front());
      pending.pop_front();
    }
    done();
    ++ran;
  }
  return ran;
}

int SimAudioPlayback::outputs() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(records_.size());
}

SimAudioPlayback::Record SimAudioPlayback::latest() const {
  std::lock_guard lock(mutex_);
  return records_.empty() ? Record{} : *records_.back();
}

std::vector<float> SimAudioPlayback::samples() const {
  std::lock_guard lock(mutex_);
  std::vector<float> all;
  if (records_.empty()) return all;
  for (const auto& buffer : records_.back()->scheduled) all.insert(all.end(), buffer.begin(), buffer.end());
  return all;
}

}  // namespace orv::platform::sim
