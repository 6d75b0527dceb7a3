import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvelline

// The root view of the main window: the header, the scrolling page, the footer, and the
// settings sheet over it. Its only state of its own is whether the sheet is shown.
Item {
    id: view
    required property MainWindowModel model
    // The settings view shown in the sheet; it signals `done()` to close it.
    property Component settingsView: Component {
        SettingsView { mainModel: view.model }
    }
    // The panel of one session; it is given the session's id as `sessionId`.
    property Component sessionPanel: Component {
        SessionView { model: view.model }
    }
    property bool showSettings: false

    readonly property int minimumWidth: 720
    readonly property int minimumHeight: 540

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        MainHeader {
            Layout.fillWidth: true
            model: view.model
            onOpenSettings: view.showSettings = true
        }
        Divider { Layout.fillWidth: true }
        Flickable {
            id: scroller
            objectName: "page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: holder.height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Item {
                id: holder
                width: scroller.width
                height: pages.count > 0 && pages.itemAt(0) ? pages.itemAt(0).implicitHeight : 0
                // The language is the page's identity: a new language builds a new page, so
                // every text is looked up again and its animations start afresh.
                Repeater {
                    id: pages
                    model: [view.model.language]
                    delegate: MainPage {
                        width: holder.width
                        model: view.model
                        sessionPanel: view.sessionPanel
                    }
                }
            }
        }
        Divider { Layout.fillWidth: true }
        MainFooter {
            Layout.fillWidth: true
            model: view.model
        }
    }

    Popup {
        id: sheet
        parent: Overlay.overlay
        modal: true
        visible: view.showSettings && view.settingsView !== null
        x: Math.round((view.width - width) / 2)
        y: Math.round((view.height - height) / 2)
        // At most 560 x 640, and always inside the window: the form scrolls.
        width: Math.min(560, view.width - 40)
        height: Math.min(640, view.height - 40)
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onClosed: view.showSettings = false
        background: Rectangle {
            radius: 12
            color: Theme.background
            border.color: Theme.stroke
        }
        Loader {
            id: settings
            anchors.fill: parent
            active: sheet.visible
            sourceComponent: view.settingsView
        }
        Connections {
            target: settings.item
            ignoreUnknownSignals: true
            function onDone() { view.showSettings = false }
        }
    }
}
