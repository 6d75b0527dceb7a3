import QtQuick

// A switch that shows `on` and asks for the other value by `toggled`; it never changes
// `on` itself, so it always shows what the setting holds.
Item {
    id: control
    property bool on
    // The small size (else mini).
    property bool small: false
    signal toggled(bool on)

    implicitWidth: track.width
    implicitHeight: track.height

    Rectangle {
        id: track
        width: control.small ? 32 : 26
        height: control.small ? 18 : 15
        radius: height / 2
        color: control.on ? Theme.accent : Theme.faded(Theme.primary, 0.18)
        Rectangle {
            width: track.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.on ? track.width - width - 2 : 2
            color: "white"
            border.color: Theme.faded("black", 0.12)
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: control.toggled(!control.on)
    }
}
