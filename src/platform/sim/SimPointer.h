#pragma once
// A pointer in memory for tests: the test moves it and gives it images; every call is
// recorded ("location", "imageSerial", "image", "warp 100 200"). It starts at (0, 0)
// with no image.

#include <mutex>
#include <optional>

#include "platform/Pointer.h"
#include "platform/sim/CallTrace.h"

namespace orv::platform::sim {

class SimPointer final : public Pointer {
 public:
  std::optional<Point> location() override;
  std::uint64_t imageSerial() override;
  std::optional<PointerImage> image() override;
  base::Status warp(Point to) override;

  // Test hooks. moveTo(nullopt): the position cannot be read. show() changes the serial,
  // also for an image equal to the last one (the system made a new pointer that looks the
  // same); show(nullopt): the system shows no pointer.
  void moveTo(std::optional<Point> p);
  void show(std::optional<PointerImage> image);
  // How often image() was called.
  int imageReads() const;

  CallTrace trace;

 private:
  mutable std::mutex mutex_;
  std::optional<Point> location_ = Point{};
  std::optional<PointerImage> image_;
  std::uint64_t serial_ = 1;
  int imageReads_ = 0;
};

}  // namespace orv::platform::sim
