import QtQuick
import Orvelline

// The dashed line between the two ends with five dots that run along it while the picture
// comes. The dots follow the wall clock, so a skipped frame does not disturb them; while
// not live nothing is redrawn.
Canvas {
    id: line
    property bool live: false
    property bool reversed: false

    implicitHeight: 30
    renderStrategy: Canvas.Cooperative

    // Seconds from 1 January 2001 00:00 UTC to the epoch of Date.now().
    readonly property real referenceOffset: 978307200

    Timer {
        interval: 33
        repeat: true
        running: line.live && line.visible
        onTriggered: line.requestPaint()
    }
    onLiveChanged: requestPaint()
    onReversedChanged: requestPaint()
    onWidthChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const y = height / 2
        ctx.strokeStyle = Theme.faded(Theme.primary, 0.12)
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "miter"
        ctx.miterLimit = 10
        ctx.setLineDash([2, 6])
        ctx.lineDashOffset = 0
        ctx.beginPath()
        ctx.moveTo(0, y)
        ctx.lineTo(width, y)
        ctx.stroke()
        if (!live)
            return
        const t = (Date.now() / 1000 - referenceOffset) * 0.45
        for (const k of [0, 0.2, 0.4, 0.6, 0.8]) {
            let p = (t + k) % 1
            if (reversed)
                p = 1 - p
            ctx.globalAlpha = Math.sin(p * Math.PI) * 0.75 + 0.25
            ctx.fillStyle = Theme.accent
            ctx.beginPath()
            ctx.ellipse(p * width - 4, y - 4, 8, 8)
            ctx.fill()
        }
        ctx.globalAlpha = 1
    }
}
