import QtQuick

// Every text of the views: plain text, never markup, so that a name from the network is
// shown as it was written ("<b>" and "&" included).
Text {
    textFormat: Text.PlainText
    color: Theme.primary
    font.pixelSize: 12
}
