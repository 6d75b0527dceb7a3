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
    removal_ = false;  // the new picture supersedes a removal nobody fetched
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

void PictureMailbox::removeImage() {
  FramePtr old;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(slot_, nullptr);
    // A waiting picture already woke the consumer, which will fetch and find nothing.
    wake = !old && !removal_;
    removal_ = true;
  }
  if (wake && onAvailable) onAvailable();
}

bool PictureMailbox::takeRemoval() {
  std::lock_guard lock(mutex_);
  return std::exchange(removal_, false);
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
