/*
 * Answers questions about the local machine by asking the platform facilities, and falls back to a
 * fixed or derived value where an answer is missing or empty. deviceInfo() sits on top: it picks
 * one display, measures it and joins the result with the names, version and codecs from the other
 * functions. Firmware and host texts are cleaned first and tested for emptiness afterwards, so an
 * unusable answer counts as none. The one value cached here is the version text; the installation
 * id lives in the defaults store.
 */
#include "services/SystemInfo.h"

#include <array>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "base/Random.h"
#include "base/Utf8.h"
#include "model/DeviceKind.h"
#include "platform/Facilities.h"

#ifndef ORV_APP_VERSION
// A value given by the build wins, because this applies just when the macro is still undefined.
#define ORV_APP_VERSION ""
#endif
#ifndef ORV_APP_BUILD
#define ORV_APP_BUILD ""
#endif

namespace orv::services::SystemInfo {
namespace {

// The declared size must follow the rows: a row too many does not compile, and a missing one
// leaves a pair of empty texts that an empty model would match. Order has no effect while the ids
// are distinct.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kModels = {{
    {"iMac18,1", "iMac (21.5-inch, 2017)"},
    {"iMac18,2", "iMac (Retina 4K, 21.5-inch, 2017)"},
    {"iMac18,3", "iMac (Retina 5K, 27-inch, 2017)"},
    {"iMac19,1", "iMac (Retina 5K, 27-inch, 2019)"},
    {"iMac19,2", "iMac (Retina 4K, 21.5-inch, 2019)"},
    {"iMac20,1", "iMac (Retina 5K, 27-inch, 2020)"},
    {"iMac20,2", "iMac (Retina 5K, 27-inch, 2020)"},
    {"iMacPro1,1", "iMac Pro (2017)"},
    {"iMac17,1", "iMac (Retina 5K, 27-inch, Late 2015)"},
    {"iMac16,2", "iMac (Retina 4K, 21.5-inch, Late 2015)"},
}};

// Firmware text: up to the first zero byte, as valid UTF-8.
std::string firmwareText(std::string_view raw) { return base::validUtf8(raw.substr(0, raw.find('\0'))); }

}  // namespace

// Prints 16 random bytes as two digits each, high half first; with four hyphens that makes 36
// characters.
std::string newUUID() {
  std::array<std::uint8_t, 16> b{};
  base::randomBytes(b);
  // Keeps the low four random bits and fixes the high four: 0xA7 becomes 0x47. Byte 8 keeps six
  // bits, so 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes group the digits 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

std::string installID() {
  auto& defaults = *platform::facilities().defaults;
  // Once an id is stored, calls end here and no random bytes are drawn.
  if (auto stored = defaults.optionalString(kInstallIDKey)) return *stored;
  // Decided by the store under its lock, so threads and processes asking first at once
  // all get the one id that was stored first.
  platform::DefaultValue id = defaults.setIfAbsent(kInstallIDKey, newUUID());
  // This may be another caller's id rather than the one just generated, so the returned value
  // counts, not our argument.
  if (const auto* text = std::get_if<std::string>(&id)) return *text;
  // A value of another type under the key: ours replaces it.
  std::string fresh = newUUID();
  defaults.set(kInstallIDKey, fresh);
  return fresh;
}

// "1.2" and "27" give "1.2 (27)"; without a build number the brackets go too, and an empty version
// becomes "0.1".
std::string versionText(std::string_view shortVersion, std::string_view build) {
  std::string v = shortVersion.empty() ? "0.1" : std::string(shortVersion);
  if (build.empty()) return v;
  return v + " (" + std::string(build) + ")";
}

std::string appVersion() {
  // The language runs this initialisation once, even when several threads call first at the same
  // time.
  static const std::string version = versionText(ORV_APP_VERSION, ORV_APP_BUILD);
  return version;
}

std::string hwModel() {
  auto raw = platform::facilities().machine->hardwareModel();
  std::string model = raw ? firmwareText(*raw) : std::string();
  return model.empty() ? "Mac" : model;
}

std::string systemVersion() {
  if (auto raw = platform::facilities().machine->systemVersion()) {
    // Tested after the cut: an answer that starts with a zero byte is empty by now and takes the
    // fallback.
    if (std::string text = firmwareText(*raw); !text.empty()) return text;
  }
  return "unbekanntes System";
}

std::string computerName() {
  auto& machine = *platform::facilities().machine;
  if (auto pretty = machine.prettyHostName()) {
    if (std::string name = base::validUtf8(*pretty); !name.empty()) return name;
  }
  if (auto host = machine.hostName()) {
    if (std::string name = base::validUtf8(*host); !name.empty()) return name;
  }
  return "localhost";
}

std::string knownModelName(std::string_view model) {
  for (const auto& [id, name] : kModels) {
    if (id == model) return std::string(name);
  }
  return {};
}

// hwModel() is asked after the firmware name fails. Its "Mac" for an unknown model is not in the
// table, so that case ends at the title of the device kind.
std::string marketingName() {
  if (auto raw = platform::facilities().machine->productName()) {
    if (std::string name = firmwareText(*raw); !name.empty()) return name;
  }
  const std::string model = hwModel();
  if (std::string known = knownModelName(model); !known.empty()) return known;
  return std::string(model::title(model::deviceKind(model)));
}

platform::DisplayId primaryDisplayID() {
  auto& displays = *platform::facilities().displays;
  for (const auto& d : displays.onlineDisplays()) {
    // A built-in panel wins even when another display is the main one.
    if (d.builtIn) return d.id;
  }
  return displays.mainDisplay();
}

std::pair<std::int64_t, std::int64_t> nativePixels(platform::DisplayId display) {
  auto& displays = *platform::facilities().displays;
  const std::vector<platform::DisplayMode> modes = displays.modes(display);
  // The largest by pixel area; the first of equal ones.
  auto largest = [&](auto keep) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    const platform::DisplayMode* best = nullptr;
    // Below any real area, so even a mode of zero size can be chosen when it is the sole
    // candidate.
    std::int64_t bestArea = -1;
    for (const auto& m : modes) {
      if (!keep(m)) continue;
      // Widened before multiplying, so the product is computed in 64 bits.
      std::int64_t area = std::int64_t{m.pixelWidth} * m.pixelHeight;
      if (area > bestArea) {
        best = &m;
        bestArea = area;
      }
    }
    if (best == nullptr) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{best->pixelWidth, best->pixelHeight};
  };
  if (auto native = largest([](const platform::DisplayMode& m) { return m.native; })) return *native;
  // A mode of 2880 pixels shown as 1440 wide is scaled and fails this test.
  if (auto unscaled = largest([](const platform::DisplayMode& m) { return m.pixelWidth == m.width; })) {
    return *unscaled;
  }
  auto info = displays.display(display);
  if (!info) return {0, 0};
  return {info->mode.pixelWidth, info->mode.pixelHeight};
}

model::DeviceInfo deviceInfo(std::string_view id) {
  // Chosen once, so that the pixels and the millimetres describe the same display.
  const platform::DisplayId display = primaryDisplayID();
  const auto [pw, ph] = nativePixels(display);
  // Both stay 0 for an unknown display, which then gets the fallback size. The width alone
  // decides, and both values are replaced together; the negated comparison below also catches a
  // NaN width.
  double mmW = 0, mmH = 0;
  if (auto info = platform::facilities().displays->display(display)) {
    mmW = info->widthMM;
    mmH = info->heightMM;
  }
  // Displays that do not know their size report 0 (a projector, Xvfb, some adapters).
  if (!(mmW >= kMinPanelWidthMM)) std::tie(mmW, mmH) = kFallbackPanelMM;
  model::DeviceInfo card;
  card.id = std::string(id);
  card.name = computerName();
  card.model = hwModel();
  card.modelName = marketingName();
  card.panelWidth = pw;
  card.panelHeight = ph;
  card.panelWidthMM = mmW;
  card.panelHeightMM = mmH;
  card.appVersion = appVersion();
  card.decoders = hardwareDecoders();
  return card;
}

std::vector<std::string> hardwareDecoders() {
  std::vector<std::string> out;
  // A device that cannot be asked decodes nothing for the card.
  if (platform::facilities().hardwareDecoders->decodes(media::VideoCodec::hevc).valueOr(false)) {
    out.emplace_back("hevc");
  }
  // Added without asking the hardware, so the list is never empty; "hevc" comes first when
  // present.
  out.emplace_back("h264");
  return out;
}

}  // namespace orv::services::SystemInfo
