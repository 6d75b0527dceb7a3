#pragma once
// A one-slot hand-over of pictures between a producer thread (the decoder) and a consumer
// (the view): the newest picture replaces one that was not yet taken, so the consumer
// always draws the latest picture and nothing queues up behind a slow screen.
//
// Thread: offer() and take() from any thread; onAvailable runs on the offering thread,
// inside offer(), only when a picture arrives in an empty slot (one wake-up per picture the
// consumer has to fetch, however many replace each other meanwhile). It must not block.
// A consumer may install or clear onAvailable at any time (a view comes and goes while
// the decoder runs); a call already under way still finishes with the handler it began with.
//
// A producer can also take the picture off the screen (the decoder's flush-and-remove):
// removeImage() empties the slot and wakes the consumer through onAvailable, where
// take() then gives null and takeRemoval() true; a picture offered after the removal
// supersedes it. A consumer that only takes pictures simply sees a wake-up without one.

#include <cstdint>
#include <mutex>

#include "base/Callback.h"
#include "media/VideoFrame.h"

namespace orv::media {

class PictureMailbox {
 public:
  base::Callback<void()> onAvailable;

  // Puts `picture` in the slot. Returns true when it replaced a picture nobody took.
  bool offer(FramePtr picture);
  // The picture in the slot (the slot is then empty), or null.
  FramePtr take();
  // Drops a waiting picture (a flush).
  void clear();
  // Drops a waiting picture and asks the consumer to stop showing the last one: wakes it
  // (onAvailable) unless a wake-up is already due for a waiting picture.
  void removeImage();
  // True once after removeImage(), unless a picture was offered since. Consumer side.
  bool takeRemoval();

  // Pictures offered, and those replaced before anyone took them.
  std::uint64_t offered() const;
  std::uint64_t replaced() const;

 private:
  mutable std::mutex mutex_;
  FramePtr slot_;
  bool removal_ = false;
  std::uint64_t offered_ = 0;
  std::uint64_t replaced_ = 0;
};

}  // namespace orv::media
