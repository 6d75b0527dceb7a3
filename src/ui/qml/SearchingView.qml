import QtQuick
import Orvelline

// The card shown while nobody else is found: three rings that grow and fade one after the
// other around a magnifying glass.
Card {
    id: card
    property var content
    // Set once when the card is first shown; a new card starts the rings again.
    property bool pulse: false

    objectName: "searching"
    padding: 16
    Component.onCompleted: pulse = true

    Column {
        width: card.availableWidth
        spacing: 14
        topPadding: 20
        bottomPadding: 20

        Item {
            width: card.availableWidth
            height: 140
            Repeater {
                model: 3
                delegate: Rectangle {
                    id: ring
                    required property int index
                    anchors.centerIn: parent
                    width: 60
                    height: 60
                    radius: 30
                    color: "transparent"
                    border.width: 1.5
                    border.color: Theme.faded(Theme.accent, 0.35)
                    scale: 0.6
                    opacity: 1
                    ParallelAnimation {
                        id: grow
                        loops: Animation.Infinite
                        NumberAnimation { target: ring; property: "scale"; from: 0.6; to: 2.2; duration: 2400; easing.type: Easing.OutCubic }
                        NumberAnimation { target: ring; property: "opacity"; from: 1; to: 0; duration: 2400; easing.type: Easing.OutCubic }
                    }
                    Timer {
                        interval: ring.index * 800
                        running: card.pulse
                        onTriggered: grow.start()
                    }
                }
            }
            GradientSymbol {
                anchors.centerIn: parent
                symbol: card.content.searchingSymbol
                pixelSize: 26
                startColor: Theme.accent
                endColor: Theme.accent2
            }
        }
        PlainText {
            width: card.availableWidth
            horizontalAlignment: Text.AlignHCenter
            text: card.content.searchingTitle
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        PlainText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(420, card.availableWidth)
            horizontalAlignment: Text.AlignHCenter
            text: card.content.searchingDetail
            color: Theme.secondary
            wrapMode: Text.Wrap
        }
    }
}
