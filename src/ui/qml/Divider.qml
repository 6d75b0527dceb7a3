import QtQuick

// A hairline across its width, at half opacity.
Rectangle {
    implicitHeight: 1
    color: Theme.faded(Theme.primary, 0.12)
    opacity: 0.5
}
