#pragma once
// The sending session's frame flow: what happens to each captured picture and sound buffer
// between the capture and the peer link, the keyframes, the switch to a safe encoder, the
// round-trip and display latency averages, the ping and the statistics line.
//
// A frame in another layout than the encoder reads (from a capture that has not yet
// followed the safe encoder's layout) is passed over.
//
// Back-pressure: at most maxOutstanding frames are between the encoder's input and the
// network's acceptance (`outstanding`); a captured frame beyond that waits in the one
// waiting slot, replacing the frame that waited there, and the slot is encoded as soon as
// a frame is done. No queue of frames builds up, and after a stall the newest frame goes.
//
// Threads (the session's queue is `q`, "orvelline.source"):
//   capture's video thread  captured(): only posts the frame to q;
//   capture's audio thread  audio(): reads the two atomic flags, converts and sends;
//   q                       the flow state: frames, counters, paused, the encoder;
//   encoder's output thread each packet is serialised and handed to the link there, and
//                           only its bookkeeping is posted to q;
//   connection's queue      pong(), frameShown() and the ping ticks.
// sendAudio, displayAsleep, rtt and latency are shared without a lock as atomics. Posted
// work holds the flow weakly; the encoder's output reaches the flow only while the flow
// owns that encoder, and shutdown() (on q) lets the encoder go before the flow can.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/Clock.h"
#include "base/Queue.h"
#include "base/SerialQueue.h"
#include "link/MediaLink.h"
#include "media/VideoFrame.h"
#include "platform/AudioCapture.h"
#include "platform/VideoCompression.h"
#include "stream/sender/VideoEncoder.h"

namespace orv::stream::internal {

// The parameters of the running stream, which the safe encoder and capture restarts reuse.
struct EncoderParams {
  int width = 0;
  int height = 0;
  bool tenBit = false;
  int fps = 60;
};

class FrameFlow : public std::enable_shared_from_this<FrameFlow> {
 public:
  // rtt and latency samples outside 0 to this many milliseconds are not averaged in: a
  // peer's echo of a time we never sent, or a clock that jumped.
  static constexpr double kMaxSampleMs = 60000;
  static constexpr double kPingFirst = 0.5;  // seconds after start
  static constexpr double kPingInterval = 1.0;
  static constexpr const char* kSafeSwitchLine =
      "Sender: Encoder verwirft alle Bilder – wechsle auf sichere Einstellungen";

  // `queue` is q (nullptr: a serial queue "orvelline.source" of the flow's own); the clock
  // is the media clock of pings and packet timestamps; `compression` makes the safe encoder.
  static std::shared_ptr<FrameFlow> create(std::shared_ptr<link::MediaLink> conn, base::Queue* queue,
                                           base::Clock& clock,
                                           std::shared_ptr<platform::VideoCompression> compression);
  ~FrameFlow();

  // The safe encoder reads another layout than the one before it: from now on only frames
  // in `format` are encoded (the capture has to follow). On q; set before install().
  std::function<void(media::PixelFormat format)> onInputFormat;

  // Hands the stream's encoder over (posted to q); frames flow from then on.
  void install(std::unique_ptr<VideoEncoder> encoder, EncoderParams params, model::VideoCodec codec,
               int maxOutstanding);
  // Drops the encoder (invalidated first) and the kept frames, on q; later frames,
  // packets and completions only move the counters.
  void shutdown();

  // A complete picture from the capture (its video thread).
  void captured(media::FramePtr frame);
  // A sound buffer from the capture (its audio thread): sent unless the sound stays here
  // or the screens sleep.
  void audio(const platform::AudioBuffer& buffer);

  // Any thread; the work runs on q in the order of the calls.
  void keyframeNow();
  // pauseVideo: false also sends a keyframe of the newest frame.
  void setPaused(bool paused);
  // This computer's screens sleep: no encoding, no sound; the wake sends a keyframe.
  void setDisplayAsleep(bool asleep);
  void setSendAudio(bool send);

  // The receiver's answers, on the connection's queue: the echo of a ping's time, and the
  // timestamp of a packet it showed (both media-clock seconds).
  void pong(double time);
  void frameShown(double timestamp);
  // Milliseconds; 0 until the first sample. Any thread.
  double rtt() const { return rtt_.load(); }
  double latency() const { return latency_.load(); }

  // The ping: first kPingFirst s from now, then every kPingInterval s, on the connection's
  // queue; the ticks also write the statistics line. stopPing() from any thread.
  void startPing();
  void stopPing();

  // What q knows (read on q).
  struct Counters {
    std::int64_t captured = 0;
    std::int64_t encoded = 0;
    std::int64_t sent = 0;
    std::int64_t droppedEnc = 0;
    std::int64_t wrongLayout = 0;  // frames of a layout the encoder does not read
    int outstanding = 0;
    bool paused = false;
    bool safeMode = false;
    bool hasEncoder = false;
  };
  Counters counters() const;
  base::Queue& queue() { return q_; }

  FrameFlow(std::shared_ptr<link::MediaLink> conn, base::Queue* queue, base::Clock& clock,
            std::shared_ptr<platform::VideoCompression> compression);  // use create()

 private:
  // On q.
  void onFrame(media::FramePtr frame);
  void encodeOnQ(media::FramePtr frame);
  void frameDone();
  void keyframeOnQ();
  void failed();
  void switchToSafeEncoder();
  void adopt(std::unique_ptr<VideoEncoder> encoder);
  // On the encoder's output thread.
  void encoded(std::optional<model::VideoPacket> packet);
  // On the connection's queue.
  void tick();
  template <class Fn>
  void post(Fn fn);

  std::unique_ptr<base::SerialQueue> ownQueue_;
  base::Queue& q_;
  base::Clock& clock_;
  const std::shared_ptr<link::MediaLink> conn_;
  const std::shared_ptr<platform::VideoCompression> compression_;

  // On q.
  media::FramePtr lastPB_;
  media::FramePtr pendingPB_;
  int outstanding_ = 0;
  int maxOutstanding_ = 2;
  bool paused_ = false;
  std::int64_t captured_ = 0;
  std::int64_t encodedCount_ = 0;
  std::int64_t sentCount_ = 0;
  std::int64_t droppedEnc_ = 0;
  std::int64_t wrongLayout_ = 0;
  std::optional<EncoderParams> encParams_;
  model::VideoCodec codec_ = model::VideoCodec::hevc;
  media::PixelFormat inputFormat_ = media::PixelFormat::nv12;  // the encoder's layout
  bool safeMode_ = false;

  // Shared between queues, whole words.
  std::atomic<bool> sendAudio_{true};
  std::atomic<bool> displayAsleep_{false};
  std::atomic<double> rtt_{0};
  std::atomic<double> latency_{0};

  // The ping timer; its ticks run on the connection's queue.
  std::mutex pingMutex_;
  base::Timer pingTimer_;
  bool pinging_ = false;
  double nextPing_ = 0;     // media-clock time of the next tick
  std::int64_t ticks_ = 0;  // on the connection's queue

  // Last: it goes first, so its outputs never see the rest of the flow gone.
  std::unique_ptr<VideoEncoder> encoder_;
};

}  // namespace orv::stream::internal
