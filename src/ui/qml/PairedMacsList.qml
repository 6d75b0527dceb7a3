import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvelline

// The paired computers, each with the button that removes its pairing after asking; or
// the note that there is none. Follows the trust store while shown.
Column {
    id: list
    property SettingsModel settings
    readonly property var content: settings ? settings.pairedMacs : ({})

    objectName: "pairedMacs"
    spacing: 8

    PlainText {
        objectName: "noPairedMac"
        visible: text !== ""
        text: list.content.empty ?? ""
        color: Theme.secondary
    }
    Repeater {
        model: list.content.rows ?? []
        delegate: RowLayout {
            required property var modelData
            required property int index
            objectName: "pairedMac" + index
            width: list.width
            spacing: 8
            Symbol {
                name: modelData.symbol
                size: 13
            }
            PlainText {
                objectName: "name"
                Layout.fillWidth: true
                text: modelData.name
                elide: Text.ElideRight
            }
            PillButton {
                objectName: "forget"
                prominent: false
                label: modelData.button
                onClicked: question.ask(modelData.id)
            }
        }
    }

    Popup {
        id: question
        property string peerId
        property var texts: ({})
        function ask(id) {
            peerId = id
            texts = list.settings.forgetQuestion(id)
            open()
        }
        parent: Overlay.overlay
        modal: true
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 2) : 0
        width: 380
        padding: 18
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            radius: 12
            color: Theme.background
            border.color: Theme.stroke
        }
        contentItem: Column {
            objectName: "forgetQuestion"
            spacing: 10
            PlainText {
                width: parent.width
                text: question.texts.title ?? ""
                font.pixelSize: 13
                font.bold: true
                wrapMode: Text.Wrap
            }
            PlainText {
                width: parent.width
                text: question.texts.detail ?? ""
                font.pixelSize: 11
                color: Theme.secondary
                wrapMode: Text.Wrap
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                PillButton {
                    objectName: "cancelForget"
                    prominent: false
                    label: question.texts.cancel ?? ""
                    onClicked: question.close()
                }
                PillButton {
                    objectName: "confirmForget"
                    label: question.texts.confirm ?? ""
                    onClicked: {
                        question.close()
                        list.settings.forget(question.peerId)
                    }
                }
            }
        }
    }
}
