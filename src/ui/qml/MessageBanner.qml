import QtQuick
import QtQuick.Layouts
import Orvelline

// The application's one message, in orange, as it stands; it wraps onto as many lines as
// it needs. Its close button clears the message.
Rectangle {
    id: banner
    required property MainWindowModel model

    objectName: "messageBanner"
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Theme.faded(Theme.orange, 0.1)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Symbol {
            Layout.alignment: Qt.AlignTop
            name: "info.circle.fill"
            size: 14
            color: Theme.orange
        }
        PlainText {
            objectName: "message"
            Layout.fillWidth: true
            // The width is what the row leaves; the height follows the wrapped lines.
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            text: banner.model.page.message
            wrapMode: Text.Wrap
        }
        IconButton {
            objectName: "closeMessage"
            Layout.alignment: Qt.AlignTop
            symbol: "xmark"
            size: 12
            onClicked: banner.model.closeMessage()
        }
    }
}
