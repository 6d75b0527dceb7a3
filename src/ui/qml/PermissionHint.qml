import QtQuick
import QtQuick.Layouts
import Orvelline

// The permissions a session needs here, each with a button that leads to the system's
// setting while it is missing; on the displaying side also the shortcut hint.
Column {
    id: hint
    property SessionPanelModel session
    readonly property var content: session ? session.connection : ({})

    spacing: 6

    Repeater {
        model: hint.content.rows ?? []
        delegate: Row {
            required property var modelData
            required property int index
            objectName: "permissionHint" + index
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: modelData.symbol
                color: Theme.tint(modelData.tint)
            }
            PlainText {
                objectName: "text"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, hint.width - 60)
                wrapMode: Text.Wrap
                text: modelData.text
                font.pixelSize: 11
            }
            PlainText {
                objectName: "allow"
                anchors.verticalCenter: parent.verticalCenter
                visible: modelData.button !== ""
                text: modelData.button
                font.pixelSize: 11
                color: Theme.accent
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: hint.session.fixPermission(index)
                }
            }
        }
    }
    PlainText {
        objectName: "shortcutNote"
        width: hint.width
        visible: text !== ""
        text: hint.content.shortcutNote ?? ""
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.secondary
    }
}
