import QtQuick

// A rectangle filled with the theme's accent gradient, from the leading to the trailing edge.
Rectangle {
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.accent }
        GradientStop { position: 1; color: Theme.accent2 }
    }
}
