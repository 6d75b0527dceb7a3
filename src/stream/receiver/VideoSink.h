#pragma once
// Turns received video frames (serialized VideoPackets) into pictures on a decoding
// display layer (platform/VideoDecoding.h), whose pictures the view takes from
// pictures().
//
//   waiting for a keyframe --(a keyframe with a usable format)--> showing
//   showing --(decoder failure, decoder falling behind, reset())--> waiting
//
// Waiting is the state at creation. For each frame, on the sink's queue: parse it; on a
// keyframe with new parameter sets or another codec, build the format description anew
// and flush the layer; while waiting, let only a keyframe with a format pass and drop the
// rest, asking the sender for a keyframe at most every 0.3 s; when the layer failed or
// needs a flush, count the failure, flush, wait for a keyframe and drop the frame (the
// fifth failure since creation also gives the user one explanatory text); then copy the
// frame into a sample, enqueue it for immediate display and report it shown.
//
// The layer decodes on its own thread. When it falls behind the peer (more than
// kMaxWaitingSamples samples wait for it), the waiting ones that are not keyframes are
// dropped and the sink waits for a keyframe, which it requests; a keyframe arriving then
// clears the backlog and goes straight in. A decoder that keeps up never drops.
//
// Threads: handle() and reset() from any thread; they only queue work on the sink's queue
// ("orvelline.decode"), in call order, where all decode state lives and the callbacks
// run. Queued work holds the sink, so it still runs when the owner lets go. The sink has
// no stop: it ends when the last reference goes.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Bytes.h"
#include "base/Callback.h"
#include "base/Clock.h"
#include "base/Queue.h"
#include "media/PictureMailbox.h"
#include "model/VideoCodec.h"
#include "platform/VideoDecoding.h"

namespace orv::stream {

class VideoSink : public std::enable_shared_from_this<VideoSink> {
 public:
  // Keyframe requests are at least this far apart (seconds of the media clock).
  static constexpr double kKeyRequestInterval = 0.3;
  // The decoder failure that gives the user the explanatory text (once per sink).
  static constexpr int kFailureMessageAt = 5;
  // More samples waiting than this and the decoder has fallen behind: about 100 ms at
  // 60 frames per second, far more than a burst from the network holds for a decoder that
  // takes less than a frame's time per frame.
  static constexpr std::size_t kMaxWaitingSamples = 6;

  // A sink on `decoding` (default: the installed facility), timing keyframe requests on
  // `clock`, working on `queue` (default: its own "orvelline.decode").
  static std::shared_ptr<VideoSink> create(std::shared_ptr<platform::VideoDecoding> decoding = nullptr,
                                           base::Clock& clock = base::Clock::steady(),
                                           std::shared_ptr<base::Queue> queue = nullptr);
  ~VideoSink();
  VideoSink(const VideoSink&) = delete;
  VideoSink& operator=(const VideoSink&) = delete;

  // One received video frame body. Any thread; processed later on the sink's queue.
  void handle(base::Bytes body);
  void handle(base::ByteView body) { handle(base::Bytes(body.begin(), body.end())); }
  // The sender starts a new stream: wait for a keyframe, forget the format and its sets,
  // flush the layer and take the picture off the screen. The failure count stays.
  void reset();

  // The layer, for its status and error (read from any thread).
  platform::DecodingLayer& layer() const { return *layer_; }
  // Where the decoded pictures go, for the view.
  const std::shared_ptr<media::PictureMailbox>& pictures() const { return pictures_; }

  // All on the sink's queue.
  base::Callback<void()> onNeedKeyframe;                   // the sender should send a keyframe
  base::Callback<void(double)> onShown;                    // a frame went to the layer: its timestamp
  base::Callback<void(const std::string&)> onDecodeError;  // the user's text at the fifth failure

 private:
  VideoSink(std::shared_ptr<platform::VideoDecoding> decoding, base::Clock& clock,
            std::shared_ptr<base::Queue> queue);

  void process(const base::Bytes& body);
  bool setsDiffer(const std::vector<base::ByteView>& sets, model::VideoCodec codec) const;
  void rebuildFormat(const std::vector<base::ByteView>& sets, model::VideoCodec codec);
  void decoderFailed();
  // True when the frame at hand is dropped because the decoder fell behind.
  bool shedBacklog(bool keyframe);
  void requestKeyframe();

  const std::shared_ptr<platform::VideoDecoding> decoding_;
  base::Clock& clock_;
  const std::shared_ptr<base::Queue> queue_;
  const std::shared_ptr<media::PictureMailbox> pictures_;
  const std::unique_ptr<platform::DecodingLayer> layer_;

  // On the queue only.
  platform::VideoFormatPtr format_;
  std::vector<base::Bytes> currentSets_;
  model::VideoCodec currentCodec_ = model::VideoCodec::hevc;
  bool waitingForKey_ = true;
  std::optional<double> lastKeyRequest_;  // none: never asked
  int failures_ = 0;                      // since creation; never reset
};

}  // namespace orv::stream
