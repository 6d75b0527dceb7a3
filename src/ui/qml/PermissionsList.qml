import QtQuick
import QtQuick.Layouts
import Orvelline

// Whether this computer may record its screen and control input, what that rests on here,
// and a button that asks for a missing one. The adapter reads both again every 2 seconds;
// each reading builds the rows anew.
Column {
    id: list
    property SettingsModel settings

    objectName: "permissionsList"
    spacing: 8

    Repeater {
        model: list.settings ? list.settings.permissions : []
        delegate: RowLayout {
            required property var modelData
            required property int index
            objectName: "permission" + index
            width: list.width
            spacing: 8
            Symbol {
                Layout.alignment: Qt.AlignVCenter
                name: modelData.symbol
                size: 13
                color: Theme.tint(modelData.tint)
            }
            Column {
                Layout.fillWidth: true
                spacing: 1
                PlainText {
                    text: modelData.title
                }
                PlainText {
                    width: parent.width
                    text: modelData.detail
                    font.pixelSize: 11
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
                PlainText {
                    objectName: "note"
                    width: parent.width
                    visible: text !== ""
                    text: modelData.note
                    font.pixelSize: 11
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                }
            }
            PillButton {
                objectName: "allow"
                visible: modelData.button !== ""
                prominent: false
                label: modelData.button
                onClicked: list.settings.requestPermission(index)
            }
        }
    }
}
