#pragma once
// The device card: what one computer tells another about itself in `hello` and
// `accept`. A card from a peer is untrusted text; cleaned() makes it safe to show and
// store, and is applied before anything else looks at a received card.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DeviceKind.h"

namespace orv::model {

struct DeviceInfo {
  std::string id;               // the installation id; peers are identified by it everywhere
  std::string name;             // the computer's name as users see it
  std::string model;            // hardware model identifier ("Mac14,2"); kind() derives from it
  std::string modelName;        // marketing name of the model
  std::int64_t panelWidth = 0;  // native pixels of the primary display
  std::int64_t panelHeight = 0;
  double panelWidthMM = 0;  // physical size of that display
  double panelHeightMM = 0;
  std::string appVersion;
  // The codecs the computer can display, as VideoCodec raw values; absent when the peer
  // reported none.
  std::optional<std::vector<std::string>> decoders;
  // Carried in the format only: never set in a card we build, never read in one we get.
  std::optional<bool> receiverOnly;

  bool operator==(const DeviceInfo&) const = default;

  // Caps, in Unicode scalars, that cleaned() cuts the text fields to.
  static constexpr std::size_t kMaxIdScalars = 64;
  static constexpr std::size_t kMaxNameScalars = 60;
  static constexpr std::size_t kMaxModelScalars = 40;
  static constexpr std::size_t kMaxModelNameScalars = 80;
  static constexpr std::size_t kMaxAppVersionScalars = 40;

  // A copy whose five text fields have lost every control and format character and
  // every line or paragraph separator, then are cut to their cap (the cut never splits
  // a grapheme cluster, unless the first cluster alone is longer than the cap). Sizes,
  // decoders and receiverOnly are copied unchanged. Never fails.
  DeviceInfo cleaned() const;

  DeviceKind kind() const { return deviceKind(model); }
  std::string_view shortType() const { return title(kind()); }
};

// The cleaning of one text field: drop, then cut to at most `maxScalars` scalars.
// Ill-formed UTF-8 is dropped with the rest.
std::string cleanedText(std::string_view text, std::size_t maxScalars);

}  // namespace orv::model
