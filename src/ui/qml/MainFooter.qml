import QtQuick
import QtQuick.Layouts
import Orvelline

// The sound route and, while this computer shows another one, which computer the keyboard
// controls.
Item {
    id: footer
    required property MainWindowModel model
    readonly property var content: model.footer

    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 14

        Item {
            implicitWidth: sound.implicitWidth
            implicitHeight: sound.implicitHeight
            Row {
                id: sound
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "speaker.wave.2.fill"
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: footer.content.soundLabel
                    color: Theme.secondary
                }
                SegmentedPicker {
                    objectName: "soundPicker"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 250
                    choices: footer.content.soundChoices
                    selected: footer.content.soundSelected
                    onChosen: index => footer.model.setAudioRoute(index)
                }
            }
            Tip { text: footer.content.soundTooltip }
        }
        Item { Layout.fillWidth: true }
        Item {
            visible: footer.content.hasKeyboard
            implicitWidth: keyboard.implicitWidth
            implicitHeight: keyboard.implicitHeight
            Row {
                id: keyboard
                spacing: 8
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "keyboard"
                }
                PlainText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: footer.content.keyboardLabel ?? ""
                    color: Theme.secondary
                }
                SegmentedPicker {
                    objectName: "keyboardPicker"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 200
                    choices: footer.content.keyboardChoices ?? []
                    selected: footer.content.keyboardSelected ?? 0
                    // The first choice is the peer: forwarding on.
                    onChosen: index => footer.model.setForwarding(footer.content.keyboardSessionID, index === 0)
                }
            }
            Tip { text: footer.content.keyboardTooltip ?? "" }
        }
    }
}
