import QtQuick
import QtQuick.Layouts
import Orvelline

// "Version … ist verfügbar", with a second line while a session runs, and the button that
// starts the update.
Rectangle {
    id: banner
    required property MainWindowModel model
    readonly property var content: model.page

    objectName: "updateBanner"
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.faded(Theme.accent, 0.1)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Symbol {
            name: "arrow.down.circle.fill"
            size: 14
            color: Theme.accent
        }
        Column {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 2
            PlainText {
                width: parent.width
                text: banner.content.updateTitle ?? ""
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            PlainText {
                width: parent.width
                visible: text !== ""
                text: banner.content.updateDetail ?? ""
                font.pixelSize: 11
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
        }
        PillButton {
            label: banner.content.updateButton ?? ""
            prominent: true
            onClicked: banner.model.checkForUpdates()
        }
    }
}
