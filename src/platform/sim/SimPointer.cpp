/*
 * Keeps the pointer's position, image and serial under one mutex. The four interface calls are
 * traced before they take the lock, while the test hooks leave no trace.
 */
#include "platform/sim/SimPointer.h"

#include <string>

namespace orv::platform::sim {
namespace {

// Trims the six decimals of std::to_string: 100 becomes "100.000000", then "100.", then "100", and
// 1.5 becomes "1.5". The point stops the trimming, so zeros before it stay.
std::string number(double v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::optional<Point> SimPointer::location() {
  trace.add("location");
  std::lock_guard lock(mutex_);
  return location_;
}

std::uint64_t SimPointer::imageSerial() {
  trace.add("imageSerial");
  std::lock_guard lock(mutex_);
  return serial_;
}

std::optional<PointerImage> SimPointer::image() {
  trace.add("image");
  std::lock_guard lock(mutex_);
  ++imageReads_;
  return image_;
}

base::Status SimPointer::warp(Point to) {
  trace.add("warp " + number(to.x) + " " + number(to.y));
  std::lock_guard lock(mutex_);
  location_ = to;
  return {};
}

void SimPointer::moveTo(std::optional<Point> p) {
  std::lock_guard lock(mutex_);
  location_ = p;
}

// Hiding the pointer raises the serial too: the first call takes it from 1 to 2.
void SimPointer::show(std::optional<PointerImage> image) {
  std::lock_guard lock(mutex_);
  image_ = std::move(image);
  ++serial_;
}

int SimPointer::imageReads() const {
  std::lock_guard lock(mutex_);
  return imageReads_;
}

}  // namespace orv::platform::sim
