import QtQuick
import Orvelline

// A computer's symbol on a round backdrop 1.7 times its size: faint grey with a secondary
// symbol, or the accent gradient when the computer is active.
Item {
    id: glyph
    property string symbol
    property bool active: false
    property real size: 54

    implicitWidth: size * 1.7
    implicitHeight: size * 1.7

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !glyph.active
        color: Theme.faded(Theme.primary, 0.06)
    }
    GradientFill {
        anchors.fill: parent
        radius: width / 2
        visible: glyph.active
        opacity: 0.18
    }
    Symbol {
        anchors.centerIn: parent
        visible: !glyph.active
        name: glyph.symbol
        size: glyph.size / 1.2
        color: Theme.secondary
    }
    GradientSymbol {
        anchors.centerIn: parent
        visible: glyph.active
        symbol: glyph.symbol
        pixelSize: glyph.size
        startColor: Theme.accent
        endColor: Theme.accent2
    }
}
