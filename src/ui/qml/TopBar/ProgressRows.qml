import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello
import "../Components"

// Under the top bar's row: the progress of a scan and of a backup.
ColumnLayout {
    spacing: 0
    Layout.fillHeight: false

    RowLayout {
        visible: AppState.isScanning
        Layout.fillWidth: true
        Layout.fillHeight: false
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            spacing: 0
            Label {
                objectName: "scanProgress"
                text: AppState.scanProgressText
                color: Theme.text
                font.pixelSize: 12
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Label {
                visible: AppState.scanDetail !== ""
                text: AppState.scanDetail
                color: Theme.mutedText
                font.pixelSize: 10
                elide: Text.ElideMiddle
                Layout.fillWidth: true
            }
        }
        ProgressBar {
            Layout.preferredWidth: 80
            indeterminate: true
        }
        IconButton {
            implicitWidth: 28
            implicitHeight: 28
            glyph: "stop_circle"
            glyphColor: Theme.danger
            tip: "Interrompi (ESC)"
            onClicked: AppState.cancelScan = true
        }
    }

    RowLayout {
        visible: AppState.isBackingUp
        Layout.fillWidth: true
        Layout.fillHeight: false
        spacing: 8

        Label {
            objectName: "backupProgress"
            text: AppState.backupProgressText
            color: Theme.text
            font.pixelSize: 12
        }
        ProgressBar {
            Layout.fillWidth: true
            indeterminate: AppState.backupTotal < 1
            value: AppState.backupTotal > 0 ? AppState.backupDone / AppState.backupTotal : 0
        }
        IconButton {
            implicitWidth: 28
            implicitHeight: 28
            glyph: "stop_circle"
            glyphColor: Theme.danger
            tip: "Interrompi (ESC)"
            onClicked: AppState.cancelBackup = true
        }
    }
}
