#include "model/SettingsTypes.h"

#include <algorithm>

namespace orv::model {
namespace {

// trunc toward zero; what has no integer value (a division by zero) gives 0.
std::int64_t truncated(double x) {
  constexpr double kLimit = 9.0e18;  // inside the range of std::int64_t
  if (!(x > -kLimit && x < kLimit)) return 0;
  return static_cast<std::int64_t>(x);
}

}  // namespace

StreamSize ResolutionOption::streamSize(std::int64_t panelW, std::int64_t panelH) const {
  const auto w = static_cast<double>(panelW);
  const auto h = static_cast<double>(panelH);
  switch (static_cast<ResolutionOptionCase>(*this)) {
    case auto_:
      return {panelW, panelH, true};
    case balanced:
      return {2 * truncated(w * 0.75 * 0.5), 2 * truncated(h * 0.75 * 0.5), true};
    case saver:
      return {2 * truncated(w * 0.5 * 0.5), 2 * truncated(h * 0.5 * 0.5), false};
    case minimal: {
      std::int64_t target = std::min<std::int64_t>(panelH, 1080);
      return {2 * truncated(w * static_cast<double>(target) / h * 0.5), target, false};
    }
  }
  return {};
}

}  // namespace orv::model
