import QtQuick

// The heading's label that names this computer.
Row {
    id: badge
    property string symbol
    property string text

    objectName: "thisMacBadge"
    spacing: 6
    Symbol {
        anchors.verticalCenter: parent.verticalCenter
        name: badge.symbol
        size: 11
    }
    PlainText {
        anchors.verticalCenter: parent.verticalCenter
        text: badge.text
        font.pixelSize: 11
        color: Theme.secondary
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
