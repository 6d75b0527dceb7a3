import QtQuick
import QtQuick.Layouts
import Orvelline

// One running session: both ends with the line between them, the status chips, on the
// sending side the keyboard row and the card with the other computer's levels, and the
// connection card with the permission hints and "Trennen". Everything comes from the
// session's panel adapter; every action is one call of it.
Column {
    id: view
    property MainWindowModel model
    property string sessionId
    // The same object for as long as the session runs.
    readonly property SessionPanelModel session: model && sessionId !== "" ? model.panel(sessionId) : null
    readonly property var ends: session ? session.ends : ({})
    readonly property var keyboard: session ? session.keyboard : ({})
    readonly property var remote: session ? session.remote : ({})
    readonly property var connection: session ? session.connection : ({})

    objectName: "sessionPanel"
    spacing: 18

    component End: Column {
        id: end
        property var content: ({})
        property string role
        width: 190
        spacing: 6
        PlainText {
            objectName: "endTitle" + end.role
            anchors.horizontalCenter: parent.horizontalCenter
            text: end.content.title ?? ""
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 1
            color: Theme.secondary
        }
        DeviceGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: end.content.symbol ?? ""
            active: true
            size: 40
        }
        PlainText {
            objectName: "endName" + end.role
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: end.content.name ?? ""
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        PlainText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: end.content.modelName ?? ""
            font.pixelSize: 11
            color: Theme.secondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        PlainText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            text: end.content.address ?? ""
            font.pixelSize: 10
            font.family: "monospace"
            color: Theme.tertiary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }

    Card {
        objectName: "mainCard"
        width: view.width
        padding: 22
        ColumnLayout {
            anchors.fill: parent
            spacing: 18
            RowLayout {
                Layout.fillWidth: true
                spacing: 0
                End {
                    Layout.alignment: Qt.AlignTop
                    role: "Mine"
                    content: view.ends.mine ?? ({})
                }
                FlowLine {
                    objectName: "flowLine"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 30
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.alignment: Qt.AlignVCenter
                    live: view.ends.live ?? false
                    reversed: view.ends.reversed ?? false
                }
                End {
                    Layout.alignment: Qt.AlignTop
                    role: "Peer"
                    content: view.ends.peer ?? ({})
                }
            }
            Flow {
                objectName: "chips"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: parent.width
                Layout.preferredWidth: Math.min(implicitChipsWidth, parent.width)
                readonly property real implicitChipsWidth: {
                    let w = 0
                    for (let i = 0; i < chipRepeater.count; ++i)
                        w += (chipRepeater.itemAt(i) ? chipRepeater.itemAt(i).implicitWidth : 0) + spacing
                    return Math.max(0, w - spacing)
                }
                spacing: 8
                Repeater {
                    id: chipRepeater
                    // Counted: new statistics update the chips in place (a tooltip that is
                    // open stays).
                    model: view.session ? view.session.chips.length : 0
                    delegate: Chip {
                        required property int index
                        readonly property var modelData: (view.session ? view.session.chips[index] : null) ?? ({})
                        objectName: modelData.movesSound ? "soundHere" : "chip" + index
                        symbol: modelData.symbol
                        text: modelData.text
                        tint: Theme.tint(modelData.tint)
                        tooltip: modelData.tooltip
                        MouseArea {
                            anchors.fill: parent
                            enabled: modelData.movesSound
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: view.session.makeAudioDisplay()
                        }
                    }
                }
            }
            Item {
                objectName: "keyboardRow"
                visible: view.keyboard.shown ?? false
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: keys.implicitWidth
                implicitHeight: keys.implicitHeight
                Row {
                    id: keys
                    spacing: 8
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "keyboard"
                    }
                    PlainText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.keyboard.text ?? ""
                        color: Theme.secondary
                    }
                    SegmentedPicker {
                        objectName: "forwardingPicker"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 200
                        choices: view.keyboard.choices ?? []
                        selected: view.keyboard.selected ?? 0
                        // The first choice, this computer, is forwarding on.
                        onChosen: index => view.session.setForwarding(index === 0)
                    }
                }
                Tip { text: view.keyboard.tooltip ?? "" }
            }
        }
    }

    RowLayout {
        width: view.width
        spacing: 14
        Card {
            objectName: "remoteCard"
            visible: view.remote.shown ?? false
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            ColumnLayout {
                anchors.fill: parent
                spacing: 14
                PlainText {
                    text: view.remote.title ?? ""
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                LevelSlider {
                    Layout.fillWidth: true
                    sliderName: "brightnessSlider"
                    symbol: view.remote.brightness ? view.remote.brightness.symbol : ""
                    value: view.remote.brightness ? view.remote.brightness.value : 0
                    percent: view.remote.brightness ? view.remote.brightness.percent : ""
                    onMoved: v => view.session.setBrightness(v)
                }
                LevelSlider {
                    Layout.fillWidth: true
                    sliderName: "volumeSlider"
                    symbol: view.remote.volume ? view.remote.volume.symbol : ""
                    value: view.remote.volume ? view.remote.volume.value : 0
                    percent: view.remote.volume ? view.remote.volume.percent : ""
                    onMoved: v => view.session.setVolume(v)
                }
            }
        }
        Card {
            objectName: "connectionCard"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            ColumnLayout {
                anchors.fill: parent
                spacing: 10
                PlainText {
                    text: view.connection.title ?? ""
                    font.weight: Font.DemiBold
                    color: Theme.secondary
                }
                PermissionHint {
                    Layout.fillWidth: true
                    session: view.session
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    PillButton {
                        objectName: "disconnectButton"
                        prominent: false
                        symbol: view.connection.disconnectSymbol ?? ""
                        label: view.connection.disconnect ?? ""
                        onClicked: view.session.disconnectSession()
                    }
                }
            }
        }
    }
}
