import QtQuick
import QtQuick.Layouts
import Orvelline

// The switch that reconnects to the last receiver by itself, naming it twice.
Card {
    id: card
    required property MainWindowModel model
    readonly property var content: model.page

    objectName: "autoReconnect"
    padding: 12

    Item {
        anchors.fill: parent
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 12
            Column {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 2
                PlainText {
                    width: parent.width
                    text: card.content.autoReconnectTitle ?? ""
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                PlainText {
                    width: parent.width
                    text: card.content.autoReconnectDetail ?? ""
                    font.pixelSize: 11
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
            ToggleSwitch {
                small: true
                on: card.content.autoReconnectOn ?? false
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: card.model.setAutoReconnect(!(card.content.autoReconnectOn ?? false))
        }
    }
}
