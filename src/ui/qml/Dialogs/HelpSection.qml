import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

// An icon and a bold title on one line, the text below.
ColumnLayout {
    id: section

    property string glyph
    property string title
    property string text

    spacing: 4
    RowLayout {
        spacing: 8
        Label { text: section.glyph; font.family: Theme.iconFont; font.pixelSize: 20; color: Theme.accent }
        Label { text: section.title; font.bold: true; color: Theme.text }
    }
    Label {
        Layout.fillWidth: true
        text: section.text
        wrapMode: Text.Wrap
        font.pixelSize: 13
        lineHeight: 1.4
        color: Theme.text
    }
}
