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
    if (installed() == nullptr) installed() = new Facilities(makeSimFacilities());
  });
  return *installed();
}

void installFacilities(Facilities set) {
  // The previous set is leaked on purpose: references handed out earlier stay valid.
  facilities();
  installed() = new Facilities(std::move(set));
}

}  // namespace orv::platform
