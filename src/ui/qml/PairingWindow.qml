import QtQuick
import QtQuick.Window
import Orvelline

// The pairing panel: the request, the code in large digits, a hint, the warning when the
// peer's key changed, and the two buttons. It takes no focus and refuses to be closed: the
// request is answered by its buttons.
Window {
    id: window
    // Gone before the window while the window is deleted later.
    required property PairingPanel panel

    title: "Orvelline"
    flags: Qt.Tool | Qt.WindowStaysOnTopHint | Qt.CustomizeWindowHint | Qt.WindowTitleHint
           | Qt.WindowDoesNotAcceptFocus
    width: 420
    height: stack.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.background
    onClosing: close => close.accepted = false

    Column {
        id: stack
        width: window.width
        topPadding: 22
        bottomPadding: 22
        leftPadding: 30
        rightPadding: 30
        spacing: 14
        readonly property real textWidth: width - leftPadding - rightPadding

        Image {
            objectName: "icon"
            anchors.horizontalCenter: parent.horizontalCenter
            source: "orvelline.png"
            sourceSize: Qt.size(96, 96)
            width: 48
            height: 48
        }
        PlainText {
            objectName: "title"
            width: stack.textWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: window.panel?.title ?? ""
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        PlainText {
            objectName: "code"
            width: stack.textWidth
            horizontalAlignment: Text.AlignHCenter
            text: window.panel?.code ?? ""
            font.pixelSize: 38
            font.weight: Font.DemiBold
        }
        PlainText {
            objectName: "hint"
            width: stack.textWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: window.panel?.hint ?? ""
            color: Theme.secondary
        }
        PlainText {
            objectName: "warning"
            visible: text !== ""
            width: stack.textWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: window.panel?.warning ?? ""
            color: Theme.orange
        }
        Row {
            objectName: "buttons"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            // Refusing comes first.
            PillButton {
                objectName: "deny"
                focusPolicy: Qt.NoFocus
                prominent: false
                label: window.panel?.denyText ?? ""
                onClicked: window.panel?.cancel()
            }
            PillButton {
                objectName: "allow"
                focusPolicy: Qt.NoFocus
                prominent: true
                enabled: window.panel?.canConfirm ?? false
                label: window.panel?.confirmText ?? ""
                onClicked: window.panel?.confirm()
            }
        }
    }
}
