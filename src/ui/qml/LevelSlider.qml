import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvelline

// One level of the other computer: its symbol, the slider and the percentage. A move asks
// for the new value by `moved`; while the slider is held, the value given from outside does
// not move it.
Item {
    id: level
    property string symbol
    property real value: 0
    property string percent
    // The slider's object name (for finding it).
    property string sliderName
    readonly property alias slider: slider
    signal moved(real value)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 10
        Symbol {
            Layout.preferredWidth: 18
            name: level.symbol
        }
        Slider {
            id: slider
            objectName: level.sliderName
            Layout.fillWidth: true
            from: 0
            to: 1
            live: true
            onMoved: level.moved(value)
            Binding on value {
                when: !slider.pressed
                value: level.value
                restoreMode: Binding.RestoreNone
            }
            background: Rectangle {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: 4
                radius: 2
                color: Theme.faded(Theme.primary, 0.12)
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: Theme.accent
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: 16
                height: 16
                radius: 8
                color: "white"
                border.color: Theme.faded("black", 0.2)
            }
        }
        PlainText {
            objectName: "percent"
            Layout.preferredWidth: 38
            horizontalAlignment: Text.AlignRight
            text: level.percent
            font.pixelSize: 11
            color: Theme.secondary
        }
    }
}
