import QtQuick
import Orvelline

// A symbol by its name, drawn from the icon font.
Text {
    property string name
    property real size: 12
    text: Icons.glyph(name)
    textFormat: Text.PlainText
    font.family: Icons.family
    font.pixelSize: Math.round(size * 1.2)
    color: Theme.secondary
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
}
