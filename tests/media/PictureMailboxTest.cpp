#include "media/PictureMailbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv::media {
namespace {

TEST(PictureMailboxTest, TheNewestPictureReplacesAnUntakenOneAndWakesOncePerFetch) {
  PictureMailbox box;
  int wakeUps = 0;
  box.onAvailable = [&] { ++wakeUps; };
  auto a = makeFrame(16, 16, PixelFormat::i420);
  auto b = makeFrame(16, 16, PixelFormat::i420);
  auto c = makeFrame(16, 16, PixelFormat::i420);

  EXPECT_FALSE(box.offer(a));
  EXPECT_TRUE(box.offer(b));  // a was never drawn
  EXPECT_EQ(wakeUps, 1);
  EXPECT_EQ(box.take(), b);
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_FALSE(box.offer(c));
  EXPECT_EQ(wakeUps, 2);
  box.clear();
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_EQ(box.offered(), 3u);
  EXPECT_EQ(box.replaced(), 1u);
  EXPECT_EQ(a.use_count(), 1);  // the mailbox keeps nothing it gave up
}

TEST(PictureMailboxTest, ARemovalWakesTheConsumerOnceAndANewerPictureSupersedesIt) {
  PictureMailbox box;
  int wakeUps = 0;
  box.onAvailable = [&] { ++wakeUps; };
  auto a = makeFrame(16, 16, PixelFormat::i420);

  box.removeImage();
  box.removeImage();  // one wake-up for both
  EXPECT_EQ(wakeUps, 1);
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_TRUE(box.takeRemoval());
  EXPECT_FALSE(box.takeRemoval());

  // A waiting picture already woke the consumer: it goes, and the wake-up finds the removal.
  box.offer(a);
  box.removeImage();
  EXPECT_EQ(wakeUps, 2);
  EXPECT_EQ(box.take(), nullptr);
  EXPECT_TRUE(box.takeRemoval());
  EXPECT_EQ(a.use_count(), 1);

  // A picture after the removal is what the consumer shows.
  box.removeImage();
  box.offer(a);
  EXPECT_EQ(box.take(), a);
  EXPECT_FALSE(box.takeRemoval());
}

TEST(PictureMailboxTest, AConsumerOnAnotherThreadSeesPicturesInOrderAndNoneTwice) {
  PictureMailbox box;
  constexpr int kPictures = 2000;
  std::thread producer([&] {
    for (int i = 1; i <= kPictures; ++i) {
      auto frame = makeFrame(2, 2, PixelFormat::i420);
      frame->timestamp = i;
      box.offer(frame);
    }
  });
  double last = 0;
  while (last < kPictures) {
    if (auto frame = box.take()) {
      ASSERT_GT(frame->timestamp, last);
      last = frame->timestamp;
    }
  }
  producer.join();
  EXPECT_EQ(box.offered(), static_cast<std::uint64_t>(kPictures));
}

}  // namespace
}  // namespace orv::media
