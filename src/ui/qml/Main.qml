import QtQuick
import QtQuick.Window
import Orvelline

// The program's one main window. Closing it hides it; the program goes on running.
Window {
    id: window
    required property MainWindowModel model

    objectName: "main"
    title: model.commands.windowTitle
    width: 780
    height: 600
    minimumWidth: view.minimumWidth
    minimumHeight: view.minimumHeight
    color: Theme.background

    MainView {
        id: view
        anchors.fill: parent
        model: window.model
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: window.model.quit()
    }
}
