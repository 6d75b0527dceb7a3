#include "media/PictureMailbox.h"

#include <utility>

namespace orv::media {

bool PictureMailbox::offer(FramePtr picture) {
  FramePtr old;  // released outside the lock: it may go back to a pool
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(slot_, std::move(picture));
    wasEmpty = !old;
    ++offered_;
    if (old) ++replaced_;
  }
  if (wasEmpty && onAvailable) onAvailable();
  return !wasEmpty;
}

FramePtr PictureMailbox::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(slot_, nullptr);
}

void PictureMailbox::clear() {
  FramePtr old;
  std::lock_guard lock(mutex_);
  old = std::exchange(slot_, nullptr);
}

std::uint64_t PictureMailbox::offered() const {
  std::lock_guard lock(mutex_);
  return offered_;
}

std::uint64_t PictureMailbox::replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}

}  // namespace orv::media
