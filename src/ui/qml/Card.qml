import QtQuick
import QtQuick.Controls

// A rounded panel: its content inset by `padding` on every edge, on the card colour with a
// hairline border inside the edge. It takes the size of its padded content.
Pane {
    padding: 16
    background: Rectangle {
        radius: 16
        color: Theme.card
        border.color: Theme.stroke
        border.width: 1
    }
}
