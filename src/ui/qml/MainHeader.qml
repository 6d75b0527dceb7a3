import QtQuick
import QtQuick.Layouts
import Orvelline

// The product's name, the switch that offers this computer as a display, the settings
// button; the icon opens the program's menu.
Item {
    id: header
    required property MainWindowModel model
    signal openSettings()
    readonly property var content: model.header

    implicitHeight: row.implicitHeight + 24

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 12

        Image {
            objectName: "appIcon"
            source: "orvelline.png"
            sourceSize: Qt.size(56, 56)
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            smooth: true
            MouseArea {
                anchors.fill: parent
                onClicked: menu.popup(parent, 0, parent.height + 4)
            }
            AppMenu {
                id: menu
                model: header.model
            }
        }
        PlainText {
            text: header.content.productName
            font.pixelSize: 16
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Item {
            objectName: "visibility"
            implicitWidth: visibility.implicitWidth
            implicitHeight: visibility.implicitHeight
            RowLayout {
                id: visibility
                anchors.fill: parent
                spacing: 8
                Row {
                    spacing: 6
                    readonly property color tint: header.content.visible ? Theme.accent : Theme.secondary
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "dot.radiowaves.left.and.right"
                        color: parent.tint
                    }
                    PlainText {
                        objectName: "visibilityLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: header.content.visibilityLabel
                        font.weight: Font.Medium
                        color: parent.tint
                    }
                }
                // The row's own click area below turns it.
                ToggleSwitch { on: header.content.visible }
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: header.model.setVisibleAsDisplay(!header.content.visible)
            }
            Tip { text: header.content.visibilityTooltip }
        }
        IconButton {
            objectName: "settingsButton"
            symbol: "slider.horizontal.3"
            size: 14
            tooltip: header.content.settingsTooltip
            onClicked: header.openSettings()
        }
    }
}
