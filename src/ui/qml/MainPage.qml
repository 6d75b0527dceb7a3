import QtQuick
import Orvelline

// The scrolling page: banners, then either the panel of the session that shows another
// computer here, or the arrangement picker, one panel per receiver and the nearby
// section; then the auto-reconnect row.
Column {
    id: page
    required property MainWindowModel model
    property Component sessionPanel: null
    readonly property var content: model.page
    readonly property real innerWidth: width - 2 * padding

    padding: 20
    spacing: 18

    UpdateBanner {
        width: page.innerWidth
        visible: page.content.hasUpdate
        model: page.model
    }
    MessageBanner {
        width: page.innerWidth
        visible: page.content.hasMessage
        model: page.model
    }
    Loader {
        width: page.innerWidth
        active: page.content.showsDisplaySession && page.sessionPanel !== null
        visible: active
        sourceComponent: page.sessionPanel
        onLoaded: item.sessionId = Qt.binding(() => page.content.displaySessionID)
    }
    ArrangementPicker {
        width: page.innerWidth
        visible: page.content.showsArrangement
        model: page.model
    }
    Repeater {
        model: page.content.showsDisplaySession ? null : page.model.sourceSessions
        delegate: Loader {
            required property string sessionId
            width: page.innerWidth
            active: page.sessionPanel !== null
            visible: active
            sourceComponent: page.sessionPanel
            onLoaded: item.sessionId = Qt.binding(() => sessionId)
        }
    }
    NearbySection {
        width: page.innerWidth
        visible: page.content.showsNearby
        model: page.model
    }
    AutoReconnectRow {
        width: page.innerWidth
        visible: page.content.hasAutoReconnect
        model: page.model
    }
}
