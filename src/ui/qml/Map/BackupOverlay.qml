import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

// Over the map while a backup runs.
Rectangle {
    color: "#cc0f0f14"

    // The map underneath takes no clicks meanwhile.
    MouseArea { anchors.fill: parent }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: true }
        Label { Layout.alignment: Qt.AlignHCenter; text: "Backup in corso..."; color: Theme.text; font.pixelSize: 16 }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Interrompi (ESC)"
            font.capitalization: Font.MixedCase
            onClicked: {
                if (AppState.isScanning)
                    AppState.cancelScan = true
                if (AppState.isBackingUp)
                    AppState.cancelBackup = true
            }
        }
    }
}
