import QtQuick
import QtQuick.Controls
import Orvelline

// The program's menu: the update check (disabled while no update feed is configured) and
// quitting.
Menu {
    id: menu
    required property MainWindowModel model
    readonly property var commands: model.commands

    component Entry: MenuItem {
        id: entry
        property string label
        contentItem: PlainText {
            text: entry.label
            color: entry.enabled ? Theme.primary : Theme.tertiary
            leftPadding: 6
            rightPadding: 6
        }
        background: Rectangle {
            radius: 5
            color: entry.highlighted && entry.enabled ? Theme.faded(Theme.accent, 0.18) : "transparent"
        }
    }

    padding: 4
    background: Rectangle {
        implicitWidth: 220
        radius: 8
        color: Theme.raised
        border.color: Theme.stroke
    }

    Entry {
        objectName: "checkForUpdates"
        label: menu.commands.checkForUpdates
        enabled: menu.commands.updatesConfigured
        onTriggered: menu.model.checkForUpdates()
    }
    MenuSeparator {}
    Entry {
        objectName: "quit"
        label: menu.commands.quit
        onTriggered: menu.model.quit()
    }
}
