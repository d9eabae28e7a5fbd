import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

Rectangle {
    implicitHeight: AppState.isScanning || AppState.isBackingUp ? 80 : 56
    color: Theme.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 12

        Label {
            text: "gavrello"
            font.bold: true
            font.letterSpacing: 4
            color: Theme.text
        }

        Item {
            Layout.fillWidth: true
        }

        Label {
            Layout.preferredWidth: 140
            horizontalAlignment: Text.AlignRight
            color: AppState.isReceiving ? Theme.receiving : Theme.mutedText
            text: AppState.isReceiving
                  ? "📱 " + AppState.receivedCount + "/" + AppState.expectedCount + " ricevuti"
                  : AppState.fileCount + " file · 0 pin"
        }
    }
}
