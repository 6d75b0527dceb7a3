#pragma once
// The five small enumerations of the settings. Raw values equal the case names
// (`ResolutionOption::auto_` is "auto": `auto` is a C++ keyword); allCases() lists the
// cases in this order, fromRawValue() knows exactly these texts (case included).

#include <cstdint>
#include <string_view>

#include "base/RawEnum.h"

namespace orv::model {

// The stream's size in pixels; hiDPI asks the virtual display for a mode of half the size
// in points at double pixel density.
struct StreamSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool hiDPI = false;
  bool operator==(const StreamSize&) const = default;
};

enum class ResolutionOptionCase { auto_, balanced, saver, minimal };

// How large the stream is compared with the displaying computer's panel.
struct ResolutionOption : base::RawEnum<ResolutionOption, ResolutionOptionCase, 4> {
  using RawEnum::RawEnum;
  using enum ResolutionOptionCase;
  static constexpr Cases kCases{
      {{auto_, "auto"}, {balanced, "balanced"}, {saver, "saver"}, {minimal, "minimal"}}};

  // The picker text in German, the translator's key (services::title translates it).
  constexpr std::string_view titleKey() const {
    switch (static_cast<ResolutionOptionCase>(*this)) {
      case auto_:
        return "Automatisch (nativ, Retina)";  // translated key
      case balanced:
        return "Ausgewogen (75 %, Retina)";  // translated key
      case saver:
        return "Sparsam (50 %, ohne Retina)";  // translated key
      case minimal:
        return "Minimal (Full HD)";  // translated key
    }
    return "";
  }

  // The stream for a panel of panelW x panelH pixels, computed in double precision with
  // each truncation toward zero:
  //   auto      W x H, HiDPI
  //   balanced  2 trunc(W 0.75 0.5) x 2 trunc(H 0.75 0.5), HiDPI
  //   saver     2 trunc(W 0.5 0.5) x 2 trunc(H 0.5 0.5)
  //   minimal   2 trunc(W h / H 0.5) x h with h = min(H, 1080)
  // Callers pass a panel of 1280 x 720 to 5120 x 2880; a size that is not positive gives 0
  // where the rule would divide by it.
  StreamSize streamSize(std::int64_t panelW, std::int64_t panelH) const;
};

enum class ColorModeCase { standard, smooth, full };

// standard: 8-bit colour; smooth: 10-bit with HEVC; full: as smooth, and with low latency
// the encoder works at its highest quality at 30 frames per second.
struct ColorMode : base::RawEnum<ColorMode, ColorModeCase, 3> {
  using RawEnum::RawEnum;
  using enum ColorModeCase;
  static constexpr Cases kCases{{{standard, "standard"}, {smooth, "smooth"}, {full, "full"}}};

  constexpr bool tenBit() const { return *this == smooth || *this == full; }
};

enum class ArrangementCase { extended, main, mirror };

// Where the sending computer puts its virtual display: beside its screens, as its main
// screen, or mirroring its main screen.
struct Arrangement : base::RawEnum<Arrangement, ArrangementCase, 3> {
  using RawEnum::RawEnum;
  using enum ArrangementCase;
  static constexpr Cases kCases{{{extended, "extended"}, {main, "main"}, {mirror, "mirror"}}};
};

enum class EdgeSideCase { left, right };

// The edge of the displaying computer's screen at which the pointer hands control over.
struct EdgeSide : base::RawEnum<EdgeSide, EdgeSideCase, 2> {
  using RawEnum::RawEnum;
  using enum EdgeSideCase;
  static constexpr Cases kCases{{{left, "left"}, {right, "right"}}};
};

enum class AudioRouteCase { mac, remote, both };

// Where the sending computer's sound plays: only there (no audio is sent), only on the
// displaying computer, or on both.
struct AudioRoute : base::RawEnum<AudioRoute, AudioRouteCase, 3> {
  using RawEnum::RawEnum;
  using enum AudioRouteCase;
  static constexpr Cases kCases{{{mac, "mac"}, {remote, "remote"}, {both, "both"}}};
};

}  // namespace orv::model
