import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello
import "../Components"

// The banners under the top bar: the automatic backup countdown, the orphan files, a warning.
ColumnLayout {
    spacing: 0
    Layout.fillHeight: false

    Banner {
        objectName: "countdownBanner"
        visible: AppState.backupCountdownActive
        onTapped: AppState.skipBackupCountdown()
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            Label { text: "backup"; font.family: Theme.iconFont; font.pixelSize: 22; color: Theme.safe }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: false
                spacing: 0
                Label { text: "Disco backup collegato"; font.bold: true; color: Theme.safe }
                Label { text: "Scansione automatica tra " + AppState.backupCountdown + " secondi..."; color: Theme.text }
            }
            Label {
                text: "Salta"
                color: Theme.text
                padding: 4
                leftPadding: 10
                rightPadding: 10
                background: Rectangle { color: "transparent"; border.color: Theme.mutedText; radius: 4 }
            }
        }
    }

    Banner {
        visible: AppState.orphanNotice !== ""
        onTapped: AppState.orphanNotice = ""
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            Label { text: "cleaning_services"; font.family: Theme.iconFont; font.pixelSize: 20; color: Theme.warning }
            Label {
                Layout.fillWidth: true
                text: AppState.orphanNotice
                color: Theme.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ProgressBar {
                visible: AppState.deletingOrphans
                Layout.preferredWidth: 100
                indeterminate: AppState.orphanDeleteTotal < 1
                value: AppState.orphanDeleteTotal > 0 ? AppState.orphanDeleteDone / AppState.orphanDeleteTotal : 0
            }
            Label { text: "close"; font.family: Theme.iconFont; font.pixelSize: 18; color: Theme.mutedText }
        }
    }

    Banner {
        objectName: "warningBanner"
        visible: AppState.warningText !== "" && !AppState.backupCountdownActive
        onTapped: AppState.warningText = ""
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            Label { text: "warning"; font.family: Theme.iconFont; font.pixelSize: 20; color: Theme.warning }
            Label {
                Layout.fillWidth: true
                text: AppState.warningText
                color: Theme.warning
                wrapMode: Text.Wrap
            }
            Label { text: "close"; font.family: Theme.iconFont; font.pixelSize: 18; color: Theme.mutedText }
        }
    }
}
