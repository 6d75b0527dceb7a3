pragma Singleton
import QtQuick

// The shared look: the theme's colours and the platform's text colours (from the system
// palette, so a dark desktop gets light text). GradientFill draws the accent gradient.
QtObject {
    readonly property color accent: Qt.rgba(0.36, 0.55, 1.0, 1)
    readonly property color accent2: Qt.rgba(0.62, 0.40, 1.0, 1)
    // A good or live state.
    readonly property color live: Qt.rgba(0.25, 0.85, 0.62, 1)
    // A warning: the system orange.
    readonly property color orange: "#ff9500"

    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property color primary: palette.windowText
    readonly property color secondary: faded(primary, 0.55)
    readonly property color tertiary: faded(primary, 0.3)
    readonly property color background: palette.window
    // The face of a chosen segment or a switch's knob.
    readonly property color raised: palette.base
    readonly property color card: faded(primary, 0.045)
    readonly property color stroke: faded(primary, 0.08)

    function faded(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    // The colour of a tint name of the adapters ("secondary", "accent", ...).
    function tint(name) {
        switch (name) {
        case "primary": return primary
        case "tertiary": return tertiary
        case "accent": return accent
        case "live": return live
        case "orange": return orange
        default: return secondary
        }
    }
}
