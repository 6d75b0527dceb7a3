import QtQuick

// A row of equal segments of which one is chosen; a click asks for another by `chosen` and
// the picker shows `selected` as it is given.
Item {
    id: picker
    // Each entry: {text, symbol}; an empty symbol shows the text alone.
    property var choices: []
    property int selected: 0
    signal chosen(int index)

    implicitWidth: 250
    implicitHeight: 24

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.faded(Theme.primary, 0.06)
        border.color: Theme.stroke
    }
    Row {
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: picker.choices
            delegate: Item {
                id: segment
                required property var modelData
                required property int index
                objectName: "segment" + index
                width: (picker.width - 4) / Math.max(1, picker.choices.length)
                height: parent.height
                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    visible: segment.index === picker.selected
                    color: Theme.raised
                    border.color: Theme.faded(Theme.primary, 0.1)
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    width: Math.min(implicitWidth, segment.width - 6)
                    Symbol {
                        id: symbol
                        anchors.verticalCenter: parent.verticalCenter
                        visible: segment.modelData.symbol !== ""
                        name: segment.modelData.symbol
                        size: 11
                        color: Theme.primary
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.text
                        width: Math.min(implicitWidth, segment.width - 6 - (symbol.visible ? symbol.width + 4 : 0))
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        font.weight: segment.index === picker.selected ? Font.Medium : Font.Normal
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: picker.chosen(segment.index)
                }
            }
        }
    }
}
