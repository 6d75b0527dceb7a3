import QtQuick
import QtQuick.Layouts
import Orvelline

// One nearby computer: its glyph, name, model and chips, and the buttons that start a
// session in either direction (or the spinner while it is being connected).
Card {
    id: card
    required property MainWindowModel model
    required property string peerId
    required property string name
    required property string modelLine
    required property string symbol
    required property bool connecting
    required property var chips
    required property var buttons
    required property string note
    required property int index

    objectName: "peerCard" + index
    padding: 16

    RowLayout {
        anchors.fill: parent
        spacing: 16

        DeviceGlyph {
            symbol: card.symbol
            active: false
            size: 34
        }
        // The text column takes the room the glyph and the buttons leave; on a narrow card
        // the texts are shortened and the chips wrap.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 60
            Layout.preferredWidth: implicitWidth
            spacing: 4
            PlainText {
                objectName: "name"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: card.name
                font.pixelSize: 14
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            PlainText {
                objectName: "modelLine"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: card.modelLine
                font.pixelSize: 11
                color: Theme.secondary
                maximumLineCount: 1
                elide: Text.ElideMiddle
                Tip { text: card.modelLine }
            }
            Flow {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                topPadding: 2
                spacing: 6
                Repeater {
                    model: card.chips
                    delegate: Chip {
                        required property var modelData
                        symbol: modelData.symbol
                        text: modelData.text
                        tint: Theme.tint(modelData.tint)
                        tooltip: modelData.tooltip
                    }
                }
            }
        }
        Item { Layout.minimumWidth: 8 }
        ColumnLayout {
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 6
            Spinner {
                objectName: "spinner"
                Layout.alignment: Qt.AlignRight
                visible: card.connecting
            }
            Repeater {
                model: card.connecting ? [] : card.buttons
                delegate: PillButton {
                    required property var modelData
                    required property int index
                    objectName: "action" + index
                    Layout.alignment: Qt.AlignRight
                    label: modelData.text
                    prominent: modelData.prominent
                    enabled: modelData.enabled
                    tooltip: modelData.tooltip
                    onClicked: modelData.action === "showHere" ? card.model.showHere(card.peerId)
                                                               : card.model.sendScreen(card.peerId)
                }
            }
            PlainText {
                Layout.alignment: Qt.AlignRight
                visible: !card.connecting && card.note !== ""
                text: card.note
                font.pixelSize: 11
                color: Theme.secondary
            }
        }
    }
}
