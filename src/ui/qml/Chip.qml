import QtQuick

// A capsule tag of a symbol and a text, both in `tint`, on the tint at 12 %.
Rectangle {
    id: chip
    property string symbol
    property string text
    property color tint: Theme.secondary
    property string tooltip

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8
    radius: height / 2
    color: Theme.faded(tint, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.symbol
            size: 10
            color: chip.tint
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            font.pixelSize: 11
            font.weight: Font.Medium
            color: chip.tint
        }
    }
    Tip { text: chip.tooltip }
}
