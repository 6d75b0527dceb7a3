#pragma once
// The part of a peer connection that a streaming session talks through: besides control
// messages and the end, video and audio frames, the connection's queue and the link it runs
// over. PeerConnection implements it over TCP; the sessions' tests script it on a manual
// queue.
//
// Thread: the sends and linkInfo() may be called from any thread; the callbacks run on
// callbackQueue(), which also serves the session's own work that must not interleave with
// them.

#include <functional>

#include "base/Bytes.h"
#include "base/Queue.h"
#include "link/LinkInfo.h"
#include "link/PeerLink.h"

namespace orv::link {

class MediaLink : public PeerLink {
 public:
  // A video or audio frame arrived; the body is valid during the call.
  virtual void setOnVideo(std::function<void(base::ByteView)> fn) = 0;
  virtual void setOnAudio(std::function<void(base::ByteView)> fn) = 0;
  // Seals and queues a video body. `completion` runs once the network took the frame, on
  // callbackQueue(), or at once on the caller's thread for a frame the link drops. It must not send
  // on this link synchronously.
  virtual void sendVideo(base::ByteView body, std::function<void()> completion) = 0;
  virtual void sendAudio(base::ByteView body) = 0;
  virtual LinkInfo linkInfo() const = 0;
  // Where the callbacks run (the connection's own queue).
  virtual base::Queue& callbackQueue() = 0;
};

}  // namespace orv::link
