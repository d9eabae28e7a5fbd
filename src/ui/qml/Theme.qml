pragma Singleton
import QtQuick

// Colours and sizes shared by the whole window.
QtObject {
    readonly property color background: "#0f0f14"
    readonly property color surface: "#17171f"
    readonly property color divider: "#2a2a35"
    readonly property color text: "#e8e8ee"
    readonly property color mutedText: "#9a9aa8"
    readonly property color accent: "#4fc3f7"
    readonly property color receiving: "#81d4fa"
    readonly property color warning: "#ffa726"
    readonly property color danger: "#ef5350"
    readonly property color safe: "#66bb6a"
    readonly property string iconFont: "Material Icons"
}
