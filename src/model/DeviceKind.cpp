/*
 * Sorts a model identifier into a kind by a chain of prefix tests, then maps kinds to fixed texts.
 * The first matching test wins, so the order of the chain is part of the rule. Text that matches
 * nothing, the empty string included, becomes `other`, which has a title and symbol like the rest.
 */
#include "model/DeviceKind.h"

#include <string>

#include "base/Unicode.h"

namespace orv::model {

DeviceKind deviceKind(std::string_view model) {
  // Full Unicode lower-casing (the Kelvin sign becomes "k"), so that the rules see the
  // same letters a user would.
  const std::string lower = base::lowercase(model);
  auto starts = [&](std::string_view prefix) { return lower.starts_with(prefix); };
  if (starts("imac")) return DeviceKind::imac;
  if (starts("macbook")) return DeviceKind::macbook;
  if (starts("macmini")) return DeviceKind::macmini;
  // These must precede the bare "mac" test, which would claim them as macbook. "studio" counts
  // anywhere in the text, not just at the start.
  if (starts("mac13") || starts("mac14,13") || starts("mac14,14") ||
      lower.find("studio") != std::string::npos) {
    return DeviceKind::macstudio;
  }
  if (starts("macpro")) return DeviceKind::macpro;
  // Catches what the longer prefixes left over: "Mac14,2" fails every test above and becomes a
  // macbook.
  if (starts("mac")) return DeviceKind::macbook;
  return DeviceKind::other;
}

std::string_view title(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::imac:
      return "iMac";
    case DeviceKind::macbook:
      return "MacBook";
    case DeviceKind::macmini:
      return "Mac mini";
    case DeviceKind::macstudio:
      return "Mac Studio";
    case DeviceKind::macpro:
      return "Mac Pro";
    case DeviceKind::other:
      return "Mac";
  }
  // Reached only by a value outside the enumerators, since each of them returns inside the switch.
  return "Mac";
}

std::string_view symbol(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::imac:
      return "desktopcomputer";
    case DeviceKind::macbook:
      return "laptopcomputer";
    case DeviceKind::macmini:
      return "macmini";
    case DeviceKind::macstudio:
      return "macstudio";
    case DeviceKind::macpro:
      return "macpro.gen3";
    case DeviceKind::other:
      return "display";
  }
  return "display";
}

}  // namespace orv::model
