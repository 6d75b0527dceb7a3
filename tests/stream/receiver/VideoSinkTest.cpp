/*
 * Checks how the receiving sink decides which packets reach the decoder, with a simulated layer in
 * place of a real one. Frames are serialised and handed to the sink, which works on a manual queue
 * that is also its clock, so time passes only when a test advances it. The sink waits for a
 * keyframe with usable parameter sets, passes frames on, and goes back to waiting after a reset, a
 * decoder failure or too long a backlog. What it does shows in the layer's counters, the callbacks
 * and the captured log.
 */
#include "stream/receiver/VideoSink.h"

#include <gtest/gtest.h>

#include "base/ManualQueue.h"
#include "model/VideoPacket.h"
#include "platform/Facilities.h"
#include "platform/sim/CapturedSystemLog.h"
#include "platform/sim/SimVideoDecoding.h"
#include "services/Loc.h"
#include "services/Log.h"
#include "support/TestSupport.h"

namespace orv::stream {
namespace {

using model::VideoCodec;
using platform::DecodingStatus;
using platform::sim::SimDecodingLayer;
using platform::sim::SimVideoDecoding;

// The two h264 lists differ only in their first entry; the second is the same, so a sink that
// compared just the number of sets or the last one would miss the change.
const std::vector<base::Bytes> kH264Sets = {{0x67, 0x42, 0x00, 0x1f}, {0x68, 0xce, 0x38, 0x80}};
const std::vector<base::Bytes> kH264OtherSets = {{0x67, 0x64, 0x00, 0x28}, {0x68, 0xce, 0x38, 0x80}};
const std::vector<base::Bytes> kHevcSets = {{0x40, 0x01, 0x0c}, {0x42, 0x01, 0x01}, {0x44, 0x01, 0xc1}};
// A PPS without the SPS it needs.
const std::vector<base::Bytes> kBadSets = {{0x68, 0xce, 0x38, 0x80}};
// A four-byte big-endian length, 3, followed by that many bytes.
const base::Bytes kSlice = {0, 0, 0, 3, 0x65, 0x88, 0x84};

// Only the fields a test varies. The defaults describe a delta frame without sets.
struct Frame {
  bool key = false;
  std::vector<base::Bytes> sets;
  VideoCodec codec = VideoCodec::h264;
  double timestamp = 0;
  base::Bytes data = kSlice;
};

// Goes through the real wire format, so the sink's parsing is tested along with its decisions.
base::Bytes body(const Frame& f) {
  model::VideoPacket p;
  p.timestamp = f.timestamp;
  p.keyframe = f.key;
  p.parameterSets = f.sets;
  p.data = f.data;
  p.codec = f.codec;
  return p.serialize().value();
}

// A keyframe with an empty list of sets is a case of its own: it is usable only while the sink
// still has a format from earlier.
Frame key(double ts = 0, std::vector<base::Bytes> sets = kH264Sets, VideoCodec codec = VideoCodec::h264) {
  return Frame{true, std::move(sets), codec, ts, kSlice};
}
Frame delta(double ts = 0) { return Frame{false, {}, VideoCodec::h264, ts, kSlice}; }

// A sink on the sim layer, its queue and clock a ManualQueue.
class VideoSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    systemLog_ = std::make_shared<platform::sim::CapturedSystemLog>();
    platform::facilities().systemLog = systemLog_;
    services::Log::setFile(dir_ / "Orvelline.log");
    services::Loc::shared().apply(services::AppLanguage::de);  // the texts as written
    fresh();
  }
  void TearDown() override {
    // The sink may leave no work behind in the queue once a test is over.
    EXPECT_EQ(queue_->pendingTasks(), 0u);
    services::Log::flush();  // before the directory goes
  }

  // A new sink on a new layer, nothing counted yet.
  void fresh() {
    // The new layer starts with its counters at zero, which lets the table tests compare absolute
    // numbers in every case.
    decoding_ = std::make_shared<SimVideoDecoding>();
    keyRequests_ = 0;
    shown_.clear();
    errors_.clear();
    sink_ = VideoSink::create(decoding_, *queue_, queue_);
    sink_->onNeedKeyframe = [this] { ++keyRequests_; };
    sink_->onShown = [this](double ts) { shown_.push_back(ts); };
    sink_->onDecodeError = [this](const std::string& text) { errors_.push_back(text); };
  }

  // Runs what is due without moving the clock, so frames sent one after another all arrive at the
  // same moment.
  void send(const Frame& f) {
    sink_->handle(body(f));
    queue_->runPending();
  }
  SimDecodingLayer& layer() { return dynamic_cast<SimDecodingLayer&>(sink_->layer()); }
  // The captured lines that begin with the prefix, without the program's name: "Orvelline: " is
  // the 11 characters cut off.
  std::vector<std::string> logLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const auto& line : systemLog_->lines()) {
      if (line.starts_with("Orvelline: " + prefix)) lines.push_back(line.substr(11));
    }
    return lines;
  }

  test::TempDir dir_;
  std::shared_ptr<platform::sim::CapturedSystemLog> systemLog_;
  std::shared_ptr<base::ManualQueue> queue_ = std::make_shared<base::ManualQueue>();
  std::shared_ptr<SimVideoDecoding> decoding_ = std::make_shared<SimVideoDecoding>();
  std::shared_ptr<VideoSink> sink_;
  int keyRequests_ = 0;
  std::vector<double> shown_;
  std::vector<std::string> errors_;
};

TEST_F(VideoSinkTest, FramesWaitForAKeyframeAndKeyframeRequestsAreThreeTenthsApart) {
  send(delta(1));  // t = 0: the first request
  EXPECT_EQ(keyRequests_, 1);
  // At 0.2 s both frames are refused, but the first request is less than 0.3 s old, so neither
  // asks again.
  queue_->advance(0.2);
  send(delta(2));
  send(key(3, {}));  // a keyframe without sets: no format yet
  EXPECT_EQ(keyRequests_, 1);
  queue_->advance(0.11);  // 0.31 s after the first request
  send(delta(4));
  EXPECT_EQ(keyRequests_, 2);
  EXPECT_TRUE(layer().enqueued().empty());
  EXPECT_TRUE(shown_.empty());

  send(key(5));
  send(delta(6));
  send(delta(7));
  EXPECT_EQ(keyRequests_, 2);
  EXPECT_EQ(shown_, (std::vector<double>{5, 6, 7}));
  auto enqueued = layer().enqueued();
  ASSERT_EQ(enqueued.size(), 3u);
  EXPECT_TRUE(enqueued[0].keyframe);
  EXPECT_FALSE(enqueued[1].keyframe);
  EXPECT_TRUE(enqueued[0].displayImmediately);
  // The sample carries the packet's bytes unchanged, length prefix included.
  EXPECT_EQ(base::Bytes(enqueued[1].block.get(), enqueued[1].block.get() + enqueued[1].size), kSlice);
}

TEST_F(VideoSinkTest, UnparsableBytesAreDroppedWithoutAnythingElse) {
  // Too short to be a packet. Although the sink is waiting for a keyframe, garbage must not
  // trigger a request for one.
  sink_->handle(base::Bytes{1, 2, 3});
  queue_->runPending();
  EXPECT_EQ(keyRequests_, 0);
  EXPECT_TRUE(layer().enqueued().empty());
}

TEST_F(VideoSinkTest, TheFormatIsRebuiltOnlyForNewSetsOrAnotherCodec) {
  // After a first keyframe: the next keyframe, then a delta frame.
  struct Case {
    const char* name;
    Frame next;
    bool resetBefore;
    int flushes;      // of the layer, from after the first keyframe (a reset flushes too)
    int formats;      // format builds in all
    bool sameFormat;  // the second keyframe's sample carries the first one's format
    // Samples over the whole case: the first keyframe, the next one and the delta make 3. With bad
    // sets only the first gets through, since the delta finds no format.
    std::size_t enqueued;
  } cases[] = {
      {"equal sets keep the format", key(2), false, 0, 1, true, 3},
      {"no sets keep the format", key(2, {}), false, 0, 1, true, 3},
      {"changed sets flush", key(2, kH264OtherSets), false, 1, 2, false, 3},
      {"another codec flushes", key(2, kHevcSets, VideoCodec::hevc), false, 1, 2, false, 3},
      {"after a reset the same sets are built again", key(2), true, 2, 2, false, 3},
      {"bad sets leave no format", key(2, kBadSets), false, 1, 2, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    send(key(1));
    ASSERT_EQ(layer().flushes(), 1);  // the first format
    // Here the layer is flushed twice: once by the reset and once by the format built for the next
    // keyframe.
    if (c.resetBefore) sink_->reset();
    send(c.next);
    // This delta is marked h264 even after the hevc keyframe and still goes through, so a delta's
    // codec doesn't cause a new format.
    send(delta(3));
    // The flush for the first format is taken off, as the table counts from after it.
    EXPECT_EQ(layer().flushes() - 1, c.flushes);
    // Attempts count, not successes: the bad sets were tried too, which makes 2.
    EXPECT_EQ(decoding_->formatsAsked(), c.formats);
    auto enqueued = layer().enqueued();
    ASSERT_EQ(enqueued.size(), c.enqueued);
    if (c.enqueued > 1) {
      EXPECT_EQ(enqueued[1].format == enqueued[0].format, c.sameFormat);
      EXPECT_EQ(enqueued[1].format->codec,
                c.next.codec == VideoCodec::h264 ? media::VideoCodec::h264 : media::VideoCodec::hevc);
    }
  }
}

TEST_F(VideoSinkTest, BadSetsAreLoggedOnceAndNothingIsEnqueuedUntilOtherSetsCome) {
  // The first of these is logged and asks for a keyframe. The second has the same sets and codec,
  // so it isn't tried again, and the request is still too recent to repeat.
  send(key(1, kBadSets));
  send(key(2, kBadSets));
  send(delta(3));
  // Moves past the 0.3 s between requests, so the hevc keyframe below can ask for the second time.
  queue_->advance(1);
  send(key(4, kBadSets, VideoCodec::hevc));  // another codec: tried (and logged) again
  EXPECT_EQ(logLines("Empfänger: Format"), (std::vector<std::string>{
                                               "Empfänger: Formatbeschreibung für h264 fehlgeschlagen",
                                               "Empfänger: Formatbeschreibung für hevc fehlgeschlagen",
                                           }));
  EXPECT_TRUE(layer().enqueued().empty());
  EXPECT_EQ(keyRequests_, 2);  // while waiting, such keyframes ask for another
  send(key(5, kHevcSets, VideoCodec::hevc));
  EXPECT_EQ(shown_, (std::vector<double>{5}));
}

TEST_F(VideoSinkTest, EveryDecoderFailureFlushesAndWaitsAndOnlyTheFifthTellsTheUser) {
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    // Starts each round from a working decoder: the keyframe ends the waiting left by the round
    // before.
    send(key(i));
    ASSERT_EQ(shown_.size(), static_cast<std::size_t>(i));
    // Even rounds leave no error text and are logged with "-". The fifth round is odd, so the
    // user's message can quote "bitstream damaged 5".
    if (i % 2 == 0) {
      layer().setRequiresFlush(true);  // a decoder that stopped counts like a failed one
    } else {
      layer().fail("bitstream damaged " + std::to_string(i));
    }
    int flushes = layer().flushes();
    // More than 0.3 s must pass, or the request for this round would be held back and keyRequests_
    // would fall behind i.
    queue_->advance(1);
    send(key(10 + i));  // dropped although a keyframe
    EXPECT_EQ(layer().flushes(), flushes + 1);
    EXPECT_EQ(layer().status(), DecodingStatus::unknown);
    EXPECT_EQ(keyRequests_, i);
    send(delta(20 + i));  // waiting for a keyframe again
    // The text appears in round 5 and isn't repeated in round 6.
    EXPECT_EQ(errors_.size(), i >= 5 ? 1u : 0u);
  }
  EXPECT_EQ(errors_.at(0),
            "Das Bild kann auf diesem Mac nicht dekodiert werden (bitstream damaged 5). Stelle auf dem "
            "sendenden Mac eine niedrigere Auflösung ein.");
  auto lines = logLines("Empfänger: Decoder-Fehler");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Empfänger: Decoder-Fehler 1: bitstream damaged 1");
  EXPECT_EQ(lines[1], "Empfänger: Decoder-Fehler 2: -");
  // Only the keyframe that opened each round was enqueued; the one that found the failure and the
  // delta after it were dropped.
  EXPECT_EQ(layer().enqueued().size(), 6u);

  // The count is never reset: no second text after a reset either.
  sink_->reset();
  // Five more failures would be enough for a second text if the reset had started the count again.
  for (int i = 0; i < 5; ++i) {
    send(key(30 + i));
    layer().fail("again");
    send(key(40 + i));
  }
  EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(VideoSinkTest, TheFifthFailureWithoutAnErrorSaysUnknownError) {
  for (int i = 0; i < 5; ++i) {
    send(key(i));
    // The layer has failed but gives no reason. The delta after it makes the sink notice.
    layer().setStatus(DecodingStatus::failed);
    send(delta(i));
  }
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("(unbekannter Fehler)"), std::string::npos);
}

TEST_F(VideoSinkTest, ResetRemovesThePictureAtOnceAndWaitsForAKeyframeWithSets) {
  send(key(1));
  // Puts a picture into the mailbox. It is taken before the reset, so the removal below is a
  // signal of its own and not just an empty mailbox.
  layer().decodeAll();
  ASSERT_NE(sink_->pictures()->take(), nullptr);
  sink_->reset();
  queue_->runPending();
  EXPECT_EQ(layer().removals(), 1);
  EXPECT_TRUE(sink_->pictures()->takeRemoval());
  send(delta(2));
  // Before the reset such a keyframe would have used the existing format; now it is refused and
  // only one with sets ends the waiting.
  send(key(3, {}));  // the format was forgotten
  EXPECT_EQ(shown_, (std::vector<double>{1}));
  send(key(4));
  EXPECT_EQ(shown_, (std::vector<double>{1, 4}));
}

TEST_F(VideoSinkTest, FramesThatCannotBecomeSamplesAreDroppedSilently) {
  send(key(1));
  // Neither this frame nor the refused sample sends the sink back to waiting: the next delta is
  // shown and no keyframe is requested.
  send(Frame{false, {}, VideoCodec::h264, 2, {}});  // no data
  decoding_->refuseSamples = true;
  send(delta(3));
  decoding_->refuseSamples = false;
  send(delta(4));
  EXPECT_EQ(shown_, (std::vector<double>{1, 4}));
  EXPECT_EQ(keyRequests_, 0);
}

TEST_F(VideoSinkTest, ADecoderThatKeepsUpNeverDrops) {
  send(key(0));
  for (int i = 1; i < 300; ++i) {
    // The layer is emptied before each round, so even the bursts in rounds 50, 100, 150, 200 and
    // 250 start with nothing waiting.
    layer().decodeAll();
    // A burst from the network, up to the bound, is decoded without loss too.
    for (int j = 0; j < (i % 50 == 0 ? static_cast<int>(VideoSink::kMaxWaitingSamples) : 1); ++j)
      send(delta(i));
  }
  EXPECT_EQ(layer().dropped(), 0u);
  EXPECT_EQ(keyRequests_, 0);
  // The single flush is the one for the first format.
  EXPECT_EQ(layer().flushes(), 1);
}

TEST_F(VideoSinkTest, ADecoderThatFallsBehindLosesItsWaitingDeltasAndGetsAKeyframe) {
  constexpr auto kBound = static_cast<int>(VideoSink::kMaxWaitingSamples);
  send(key(0));
  // The keyframe and kBound deltas make kBound + 1 waiting samples. That is still accepted,
  // because the last delta found only kBound ahead of it.
  for (int i = 1; i <= kBound; ++i) send(delta(i));
  EXPECT_EQ(layer().waitingSamples(), static_cast<std::size_t>(kBound + 1));
  EXPECT_EQ(keyRequests_, 0);

  send(delta(100));  // one too many: the waiting deltas and this one go
  EXPECT_EQ(layer().dropped(), static_cast<std::size_t>(kBound));
  EXPECT_EQ(layer().waitingSamples(), 1u);  // the keyframe stays
  EXPECT_EQ(keyRequests_, 1);
  send(delta(101));  // waiting for the keyframe
  // Frames are reported as shown when they are handed to the layer, so the discarded deltas stay
  // in this count while the last two frames never entered it.
  EXPECT_EQ(shown_.size(), static_cast<std::size_t>(kBound + 1));
  send(key(102));
  EXPECT_EQ(shown_.back(), 102);
  // The number in the log is the kBound deltas taken from the layer plus the one that had just
  // arrived.
  EXPECT_EQ(logLines("Empfänger: Decoder im"),
            (std::vector<std::string>{"Empfänger: Decoder im Rückstand, " + std::to_string(kBound + 1) +
                                      " Bilder verworfen, warte auf ein Schlüsselbild"}));

  // A keyframe that finds the decoder behind needs nothing that waits: all of it goes.
  layer().decodeAll();
  // Fills the layer again to one above the bound, with keyframes among the deltas. These have no
  // sets, so they cause no flush through a new format.
  for (int i = 0; i <= kBound; ++i) send(i % 2 ? key(200 + i, {}) : delta(200 + i));
  ASSERT_GT(layer().waitingSamples(), VideoSink::kMaxWaitingSamples);
  int flushes = layer().flushes();
  // Decoding can start afresh at this keyframe, so the sink flushes the layer instead of dropping
  // deltas, and only the new frame is left waiting.
  send(key(300, {}));
  EXPECT_EQ(layer().flushes(), flushes + 1);
  EXPECT_EQ(layer().waitingSamples(), 1u);
  EXPECT_EQ(shown_.back(), 300);
}

TEST_F(VideoSinkTest, APeerSendingOnlyKeyframesCannotGrowTheBacklog) {
  for (int i = 0; i < 200; ++i) {
    // Every third keyframe repeats the sets and the others have none. Keyframes are not dropped as
    // waiting deltas are, so only the flush in front of a new one can keep the backlog short.
    send(key(i, i % 3 ? std::vector<base::Bytes>{} : kH264Sets));
    ASSERT_LE(layer().waitingSamples(), VideoSink::kMaxWaitingSamples + 1);
  }
}

TEST_F(VideoSinkTest, QueuedWorkHoldsTheSink) {
  std::weak_ptr<VideoSink> weak = sink_;
  sink_->handle(body(key(7)));
  // The fixture gives up its reference while the packet is still queued. The task keeps the sink
  // alive, and once it has run nothing else may hold the sink.
  sink_.reset();
  EXPECT_FALSE(weak.expired());
  queue_->runPending();
  EXPECT_EQ(shown_, (std::vector<double>{7}));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orv::stream
