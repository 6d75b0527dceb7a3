import QtQuick
import QtQuick.Controls

// The capsule button: white on the accent gradient when prominent, else primary on a faint
// capsule; 75 % while pressed. Its text is `label` (not `text`, so no "&" in a name ever
// becomes a shortcut), kept on one line at its full width.
Button {
    id: control
    property string label
    // A symbol before the label; empty: none.
    property string symbol
    property bool prominent: true
    property string tooltip

    leftPadding: 14
    rightPadding: 14
    topPadding: 7
    bottomPadding: 7
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: !enabled ? 0.45 : (pressed ? 0.75 : 1)

    contentItem: Row {
        spacing: 5
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: control.symbol !== ""
            name: control.symbol
            size: 11
            color: control.prominent ? "white" : Theme.primary
        }
        PlainText {
            anchors.verticalCenter: parent.verticalCenter
            text: control.label
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: control.prominent ? "white" : Theme.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
        }
    }
    background: Item {
        GradientFill {
            anchors.fill: parent
            radius: height / 2
            visible: control.prominent
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            visible: !control.prominent
            color: Theme.faded(Theme.primary, 0.08)
        }
    }
    Tip { text: control.tooltip }
}
