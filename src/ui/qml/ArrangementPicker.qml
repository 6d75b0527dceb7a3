import QtQuick
import QtQuick.Layouts
import Orvelline

// How a sending computer places the other one's screen: mirrored, extended or as the main
// screen.
Card {
    id: card
    required property MainWindowModel model
    readonly property var content: model.arrangement

    objectName: "arrangementPicker"
    padding: 12

    Item {
        anchors.fill: parent
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        RowLayout {
            id: row
            anchors.fill: parent
            spacing: 12
            Symbol {
                name: card.content.symbol
                color: Theme.accent
            }
            PlainText {
                text: card.content.label
                font.weight: Font.Medium
            }
            Item { Layout.fillWidth: true }
            SegmentedPicker {
                objectName: "arrangementChoices"
                Layout.preferredWidth: 360
                choices: card.content.choices
                selected: card.content.selected
                onChosen: index => card.model.setArrangement(index)
            }
        }
        Tip { text: card.content.tooltip }
    }
}
