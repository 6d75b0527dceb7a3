import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvelline

// The settings sheet: its header with "Fertig", and below it the nine sections of the
// form, which scrolls when the sheet is smaller than the form. Every control writes at
// once through the sheet's adapter, which goes with this view.
Item {
    id: sheet
    property MainWindowModel mainModel
    signal done()
    // Made once for this view and owned by it.
    readonly property SettingsModel settings: mainModel ? mainModel.settingsFor(sheet) : null
    readonly property var content: settings ? settings.sheet : ({})

    objectName: "settingsView"

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: sheet.done()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            PlainText {
                objectName: "settingsTitle"
                text: sheet.content.title ?? ""
                font.pixelSize: 15
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            PillButton {
                objectName: "settingsDone"
                label: sheet.content.done ?? ""
                onClicked: sheet.done()
            }
        }
        Divider { Layout.fillWidth: true }
        Flickable {
            id: scroller
            objectName: "settingsScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: form
                width: scroller.width
                padding: 20
                spacing: 18
                // Counted models: a change of a setting updates the rows in place instead of
                // building the form anew.
                Repeater {
                    model: (sheet.content.sections ?? []).length
                    delegate: Column {
                        id: section
                        required property int index
                        readonly property var modelData: sheet.content.sections[index]
                        objectName: "section" + index
                        width: form.width - 2 * form.padding
                        spacing: 8
                        Row {
                            spacing: 6
                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: section.modelData.symbol
                                color: Theme.accent
                            }
                            PlainText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: section.modelData.title
                                font.weight: Font.DemiBold
                            }
                            PlainText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: section.modelData.caption !== ""
                                text: "· " + section.modelData.caption
                                font.pixelSize: 11
                                color: Theme.secondary
                            }
                        }
                        Card {
                            width: section.width
                            padding: 14
                            Column {
                                anchors.fill: parent
                                spacing: 10
                                Repeater {
                                    model: section.modelData.rows.length
                                    delegate: Loader {
                                        required property int index
                                        readonly property var modelData: section.modelData.rows[index]
                                        width: parent.width
                                        readonly property var row: modelData
                                        sourceComponent: {
                                            switch (modelData.kind) {
                                            case "menu": return menuRow
                                            case "radio": return radioRow
                                            case "toggle": return toggleRow
                                            case "segmented": return segmentedRow
                                            case "pairedMacs": return pairedRow
                                            case "permissions": return permissionsRow
                                            case "update": return updateRow
                                            default: return noteRow
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: noteRow
        PlainText {
            text: parent ? parent.row.label : ""
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.secondary
        }
    }
    Component {
        id: menuRow
        RowLayout {
            readonly property var row: parent ? parent.row : ({})
            objectName: "setting_" + row.key
            spacing: 10
            PlainText { text: row.label }
            Item { Layout.fillWidth: true }
            ComboBox {
                objectName: "choices"
                Layout.preferredWidth: 260
                model: (row.choices ?? []).map(c => c.text)
                currentIndex: row.selected ?? 0
                onActivated: index => sheet.settings.choose(row.key, index)
            }
        }
    }
    Component {
        id: radioRow
        Column {
            readonly property var row: parent ? parent.row : ({})
            objectName: "setting_" + row.key
            spacing: 6
            PlainText { text: row.label }
            Repeater {
                model: row.choices ?? []
                delegate: Item {
                    id: radio
                    required property var modelData
                    required property int index
                    objectName: "choice" + index
                    width: parent.width
                    implicitHeight: radioLine.implicitHeight
                    enabled: modelData.enabled
                    opacity: enabled ? 1 : 0.4
                    Row {
                        id: radioLine
                        spacing: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            radius: 7
                            color: radio.index === row.selected ? Theme.accent : "transparent"
                            border.color: radio.index === row.selected ? Theme.accent : Theme.faded(Theme.primary, 0.35)
                            Rectangle {
                                anchors.centerIn: parent
                                width: 6
                                height: 6
                                radius: 3
                                color: "white"
                                visible: radio.index === row.selected
                            }
                        }
                        PlainText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: radio.modelData.text
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.settings.choose(row.key, radio.index)
                    }
                }
            }
        }
    }
    Component {
        id: toggleRow
        RowLayout {
            readonly property var row: parent ? parent.row : ({})
            objectName: "setting_" + row.key
            spacing: 10
            opacity: row.enabled ? 1 : 0.45
            PlainText {
                Layout.fillWidth: true
                text: row.label
                wrapMode: Text.Wrap
            }
            ToggleSwitch {
                objectName: "switch"
                small: true
                enabled: row.enabled
                on: row.on
                onToggled: on => sheet.settings.toggle(row.key, on)
            }
        }
    }
    Component {
        id: segmentedRow
        RowLayout {
            readonly property var row: parent ? parent.row : ({})
            objectName: "setting_" + row.key
            spacing: 10
            opacity: row.enabled ? 1 : 0.45
            PlainText { text: row.label }
            Item { Layout.fillWidth: true }
            SegmentedPicker {
                objectName: "choices"
                width: 160
                enabled: row.enabled
                choices: (row.choices ?? []).map(c => ({ text: c.text, symbol: "" }))
                selected: row.selected ?? 0
                onChosen: index => sheet.settings.choose(row.key, index)
            }
        }
    }
    Component {
        id: pairedRow
        PairedMacsList { settings: sheet.settings }
    }
    Component {
        id: permissionsRow
        PermissionsList { settings: sheet.settings }
    }
    Component {
        id: updateRow
        RowLayout {
            readonly property var info: sheet.content.update ?? ({})
            objectName: "updateRow"
            spacing: 10
            Column {
                Layout.fillWidth: true
                spacing: 2
                PlainText { text: info.version ?? "" }
                PlainText {
                    objectName: "updateStatus"
                    width: parent.width
                    text: info.status ?? ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.tint(info.statusTint ?? "secondary")
                }
            }
            PillButton {
                objectName: "updateButton"
                prominent: false
                enabled: info.buttonEnabled ?? false
                label: info.button ?? ""
                onClicked: sheet.settings.checkForUpdates()
            }
        }
    }
}
