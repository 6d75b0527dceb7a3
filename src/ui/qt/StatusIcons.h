#pragma once
// The menu-bar item's three symbols, painted from the icon font in the panel's own text
// colour: a dark glyph on a light panel, a light glyph on a dark one. (A tray takes the
// image as it is given; it does not tint it the way a template image is tinted.) Each icon
// holds the sizes panels ask for, from 16 to 64 pixels.
//
// Thread: the Qt main thread, with a QGuiApplication made.

#include <QColor>
#include <QIcon>
#include <QString>

namespace orv::ui {

enum class PanelTone { light, dark };

// The tone of the panels of this desktop, taken from the application palette's window
// colour (the desktop theme's; trays follow it).
PanelTone panelTone();
// The colour of the glyph on a panel of that tone.
QColor glyphColor(PanelTone tone);
// The symbol (a name of Symbols.h) drawn for a panel of that tone. Without the icon font, or
// for a name the table does not hold, two overlapping frames stand in, so that the item
// never vanishes.
QIcon statusIconImage(const QString& symbol, PanelTone tone);

}  // namespace orv::ui
