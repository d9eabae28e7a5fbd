import QtQuick
import QtQuick.Controls
import Gavrello

// A round button showing one Material icon, with a tooltip.
ToolButton {
    id: button

    property string glyph
    property string tip
    property color glyphColor: Theme.text

    implicitWidth: 40
    implicitHeight: 40

    contentItem: Label {
        text: button.glyph
        font.family: Theme.iconFont
        font.pixelSize: 22
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.enabled ? button.glyphColor : Theme.divider
    }

    ToolTip.visible: hovered && tip !== ""
    ToolTip.delay: 400
    ToolTip.text: tip
}
