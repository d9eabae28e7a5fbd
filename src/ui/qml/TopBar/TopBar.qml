import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Gavrello
import "../Components"

// The strip at the top: name, search, counter, the main actions, and the progress rows.
Rectangle {
    id: bar

    implicitHeight: AppState.isScanning || AppState.isBackingUp ? 80 : 56
    color: Theme.surface

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.topMargin: 8
        anchors.bottomMargin: 4
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            spacing: 8

            Label {
                text: "gavrello"
                font.bold: true
                font.letterSpacing: 4
                color: Theme.text
            }

            SearchField {
                Layout.fillWidth: true
                Layout.minimumWidth: 160
            }

            Label {
                objectName: "counter"
                Layout.preferredWidth: 140
                horizontalAlignment: Text.AlignRight
                maximumLineCount: 1
                elide: Text.ElideLeft
                color: AppState.isReceiving ? Theme.receiving : Theme.mutedText
                text: AppState.counterText
            }

            LabeledButton {
                objectName: "scanButton"
                glyph: AppState.isScanning ? "hourglass_empty" : "storage"
                text: AppState.isScanning ? "Scansione..." : "Scansiona volumi"
                enabled: !AppState.isScanning
                onClicked: AppState.startManualScan()
            }

            LabeledButton {
                glyph: "shield"
                text: "Metti al sicuro"
                enabled: AppState.hasBackupVolume
                onClicked: AppState.startBackupToAllVolumes()
            }

            LabeledButton {
                objectName: "thumbnailsButton"
                glyph: AppState.thumbGenRunning ? "stop" : "photo"
                text: AppState.thumbGenRunning ? "Miniature " + AppState.thumbGenDone + "/" + AppState.thumbGenTotal : "Miniature"
                Material.background: AppState.thumbGenRunning ? "#6d4c41" : undefined
                onClicked: AppState.pressThumbnailsButton()
            }

            IconButton {
                objectName: "pairButton"
                glyph: "phonelink"
                tip: "Accoppia un dispositivo"
                enabled: !AppState.isScanning
                onClicked: AppState.startPairing()
            }
            IconButton {
                glyph: "refresh"
                tip: "Aggiorna pin dal DB"
                onClicked: AppState.refreshPins()
            }
            IconButton {
                // The volume browser comes with its panel.
                glyph: "folder_open"
                tip: "Sfoglia volumi"
                enabled: false
                Rectangle {
                    visible: AppState.staleVolumeCount > 0
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.warning
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 6
                }
            }
            IconButton {
                glyph: "content_copy"
                tip: "Trova e rimuovi duplicati (foto e video)"
                enabled: false
            }
            IconButton {
                glyph: "label"
                tip: "Backup tag e descrizioni"
                enabled: false
            }
            IconButton {
                glyph: "storage"
                tip: "Backup/ripristino database completo"
                enabled: false
            }
            IconButton {
                objectName: "helpButton"
                glyph: "help_outline"
                tip: "Guida"
                onClicked: AppState.openHelp()
            }
        }

        ProgressRows {
            Layout.fillWidth: true
        }
    }
}
