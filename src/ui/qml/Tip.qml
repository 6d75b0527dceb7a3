import QtQuick
import QtQuick.Controls

// The text shown when the pointer rests on its parent. Put it inside an item that is not a
// positioner: it fills its parent.
Item {
    id: tip
    property string text
    anchors.fill: parent

    HoverHandler { id: hover }

    ToolTip {
        id: popup
        visible: hover.hovered && tip.text.length > 0
        delay: 700
        padding: 8
        width: Math.min(implicitWidth, 380)
        contentItem: PlainText {
            text: tip.text
            wrapMode: Text.Wrap
            font.pixelSize: 11
        }
        background: Rectangle {
            radius: 6
            color: Theme.raised
            border.color: Theme.faded(Theme.primary, 0.15)
        }
    }
}
