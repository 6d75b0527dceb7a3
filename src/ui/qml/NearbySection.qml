import QtQuick
import QtQuick.Layouts
import Orvelline

// The nearby computers: a heading with this computer's badge, then the grid of cards, the
// searching card, or a note.
Column {
    id: section
    required property MainWindowModel model
    readonly property var content: model.nearby

    objectName: "nearby"
    spacing: 12

    RowLayout {
        width: section.width
        PlainText {
            objectName: "nearbyTitle"
            text: section.content.title
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.secondary
        }
        PlainText {
            visible: text !== ""
            text: section.content.count
            font.pixelSize: 11
            color: Theme.tertiary
        }
        Item { Layout.fillWidth: true }
        ThisMacBadge {
            Layout.maximumWidth: section.width / 2
            symbol: section.content.badgeSymbol
            text: section.content.badgeText
        }
    }

    PlainText {
        objectName: "nearbyNote"
        width: section.width
        visible: section.content.body === "limitNote" || section.content.body === "noPeerNote"
        text: section.content.note
        color: Theme.secondary
        wrapMode: Text.Wrap
    }

    Grid {
        id: grid
        objectName: "peerGrid"
        visible: section.content.body === "grid"
        width: section.width
        columns: section.model.gridColumns(width)
        columnSpacing: 14
        rowSpacing: 14
        Repeater {
            model: section.model.peers
            delegate: PeerCard {
                width: (grid.width - (grid.columns - 1) * grid.columnSpacing) / grid.columns
                model: section.model
            }
        }
    }

    Loader {
        width: section.width
        active: section.content.body === "searching"
        visible: active
        sourceComponent: SearchingView {
            content: section.content
        }
    }
}
