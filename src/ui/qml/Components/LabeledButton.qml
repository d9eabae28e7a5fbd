import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

// A button with a Material icon before its text.
Button {
    id: button

    property string glyph

    font.capitalization: Font.MixedCase
    contentItem: RowLayout {
        spacing: 6
        Label {
            text: button.glyph
            font.family: Theme.iconFont
            font.pixelSize: 18
            color: button.enabled ? Theme.text : Theme.mutedText
        }
        Label {
            text: button.text
            font: button.font
            color: button.enabled ? Theme.text : Theme.mutedText
        }
    }
}
