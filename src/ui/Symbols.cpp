/*
 * Holds the fixed table from the program's symbol names to glyphs of the icon font, and answers
 * lookups in it. The table is built at compile time and never changes, so both functions can be
 * called at any time and in any order. A symbol newly used by a view needs a row here, or its
 * lookup comes back empty.
 */
#include "ui/Symbols.h"

#include <array>

namespace orv::ui {
namespace {

// Code points as the font's own codepoint list gives them (its scss variables).
constexpr std::array kGlyphs{
    // the header, banners and footer
    SymbolGlyph{"dot.radiowaves.left.and.right", "sensors", 0xe51e},
    SymbolGlyph{"slider.horizontal.3", "tune", 0xe429},
    SymbolGlyph{"arrow.down.circle.fill", "arrow_circle_down", 0xf181},
    SymbolGlyph{"arrow.down.circle", "arrow_circle_down", 0xf181},
    SymbolGlyph{"info.circle.fill", "info", 0xe88e},
    SymbolGlyph{"xmark", "close", 0xe5cd},
    SymbolGlyph{"speaker.wave.2.fill", "volume_up", 0xe050},
    SymbolGlyph{"speaker.slash", "volume_off", 0xe04f},
    SymbolGlyph{"keyboard", "keyboard", 0xe312},
    // the arrangement picker and the status symbol
    SymbolGlyph{"rectangle.on.rectangle", "filter_none", 0xe3e0},
    SymbolGlyph{"rectangle.split.2x1", "vertical_split", 0xe949},
    SymbolGlyph{"menubar.rectangle", "web_asset", 0xe069},
    SymbolGlyph{"rectangle.on.rectangle.slash", "cancel_presentation", 0xe0e9},
    SymbolGlyph{"rectangle.on.rectangle.angled", "cast_connected", 0xe308},
    // the nearby section and its chips
    SymbolGlyph{"magnifyingglass", "search", 0xe8b6},
    SymbolGlyph{"aspectratio", "aspect_ratio", 0xe85b},
    SymbolGlyph{"lock.open", "lock_open", 0xe898},
    SymbolGlyph{"lock.fill", "lock", 0xe897},
    SymbolGlyph{"dot.radiowaves.right", "rss_feed", 0xe0e5},
    // link kinds
    SymbolGlyph{"bolt.horizontal.fill", "bolt", 0xea0b},
    SymbolGlyph{"cable.connector.horizontal", "cable", 0xefe6},
    SymbolGlyph{"wifi", "wifi", 0xe63e},
    SymbolGlyph{"network", "lan", 0xeb2f},
    // device kinds
    SymbolGlyph{"desktopcomputer", "desktop_mac", 0xe30b},
    SymbolGlyph{"laptopcomputer", "laptop_mac", 0xe320},
    SymbolGlyph{"macmini", "video_label", 0xe071},
    SymbolGlyph{"macstudio", "storage", 0xe1db},
    SymbolGlyph{"macpro.gen3", "dns", 0xe875},
    SymbolGlyph{"display", "desktop_windows", 0xe30c},
    // the session panel
    SymbolGlyph{"speedometer", "speed", 0xe9e4},
    SymbolGlyph{"timer", "timer", 0xe425},
    SymbolGlyph{"sun.max.fill", "light_mode", 0xe518},
    SymbolGlyph{"xmark.circle.fill", "cancel", 0xe5c9},
    SymbolGlyph{"checkmark.circle.fill", "check_circle", 0xe86c},
    SymbolGlyph{"exclamationmark.triangle.fill", "warning", 0xe002},
    SymbolGlyph{"circle.dashed", "radio_button_unchecked", 0xe836},
    // the settings' sections
    SymbolGlyph{"globe", "language", 0xe894},
    SymbolGlyph{"point.3.connected.trianglepath.dotted", "hub", 0xe9f4},
    SymbolGlyph{"lock.laptopcomputer", "phonelink_lock", 0xe0dc},
    SymbolGlyph{"cursorarrow.motionlines", "mouse", 0xe323},
    SymbolGlyph{"moon.zzz", "bedtime", 0xef44},
    SymbolGlyph{"video", "videocam", 0xe04b},
    SymbolGlyph{"lock.shield", "security", 0xe32a},
};

}  // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const SymbolGlyph> symbolGlyphs() { return kGlyphs; }

// A linear search, which is enough for a few dozen rows. The result is a copy, but its two names
// are views of string literals and stay valid after the call.
std::optional<SymbolGlyph> symbolGlyph(std::string_view symbol) {
  for (const auto& g : kGlyphs) {
    // The comparison is exact, including case and suffixes: "wifi" gives 0xe63e, "Wifi" gives
    // nothing. The first matching row wins, so a second row with the same symbol would never be
    // reached. Different symbols may share a glyph, as both "arrow.down.circle" names do with
    // 0xf181, so a code point does not lead back to one name.
    if (g.symbol == symbol) return g;
  }
  return std::nullopt;
}

}  // namespace orv::ui
