#pragma once
// The views name their symbols as the program's texts do ("wifi", "xmark",
// "dot.radiowaves.left.and.right"); here each name is mapped, once, to a glyph of the
// Material Icons font (Debian's fonts-material-design-icons-iconfont), by the icon's name
// in that font and its code point.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orv::ui {

struct SymbolGlyph {
  std::string_view symbol;    // the program's name
  std::string_view iconName;  // the font's name for the icon
  char32_t codePoint;         // where the font has it
};

inline constexpr std::string_view kIconFontFamily = "Material Icons";
inline constexpr std::string_view kIconFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Every symbol the views use.
std::span<const SymbolGlyph> symbolGlyphs();
// The glyph of a symbol; nothing for a name the table does not hold.
std::optional<SymbolGlyph> symbolGlyph(std::string_view symbol);

}  // namespace orv::ui
