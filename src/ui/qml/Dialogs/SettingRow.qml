import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

// A setting of the help dialog: icon, title and subtitle, its controls at the right.
RowLayout {
    id: row

    property string glyph
    property string title
    property string subtitle
    property bool monospacedSubtitle: false
    property alias controls: controlRow.data

    Layout.fillWidth: true
    spacing: 12

    Label { text: row.glyph; font.family: Theme.iconFont; font.pixelSize: 20; color: Theme.mutedText }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label { Layout.fillWidth: true; text: row.title; color: Theme.text; wrapMode: Text.Wrap }
        Label {
            Layout.fillWidth: true
            text: row.subtitle
            color: Theme.mutedText
            font.pixelSize: 11
            font.family: row.monospacedSubtitle ? "monospace" : Qt.application.font.family
            wrapMode: Text.WrapAnywhere
        }
    }
    Row {
        id: controlRow
    }
}
