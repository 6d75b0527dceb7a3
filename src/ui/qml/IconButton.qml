import QtQuick

// A borderless button that shows one symbol.
Item {
    id: button
    property string symbol
    property real size: 14
    property color color: Theme.secondary
    property string tooltip
    signal clicked()

    implicitWidth: icon.implicitWidth + 6
    implicitHeight: icon.implicitHeight + 6
    opacity: area.pressed ? 0.6 : 1

    Symbol {
        id: icon
        anchors.centerIn: parent
        name: button.symbol
        size: button.size
        color: button.color
    }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
    Tip { text: button.tooltip }
}
