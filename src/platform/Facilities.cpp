#include "platform/Facilities.h"

#include <mutex>

namespace orv::platform {
namespace {

Facilities*& installed() {
  static Facilities* set = nullptr;
  return set;
}

}  // namespace

Facilities& facilities() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (installed() == nullptr) installed() = new Facilities(makeAbsentFacilities("no facilities installed"));
  });
  return *installed();
}

void installFacilities(Facilities set) {
  // Earlier sets are kept, never destroyed: references handed out before stay valid.
  static auto* retired = new std::vector<Facilities*>;
  facilities();
  retired->push_back(installed());
  installed() = new Facilities(std::move(set));
}

}  // namespace orv::platform
