import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello
import "../Components"

// "Guida rapida": how things work, and the program's few settings.
Dialog {
    id: dialog

    objectName: "helpDialog"
    anchors.centerIn: Overlay.overlay
    modal: true
    title: "Guida rapida"
    visible: AppState.helpOpen
    // However it closes, the map comes back.
    onClosed: if (AppState.helpOpen) AppState.closeHelp()
    onOpened: startupSwitch.checked = AppState.isStartupEnabled()

    ScrollView {
        implicitWidth: 480
        implicitHeight: Math.min(content.implicitHeight, dialog.parent ? dialog.parent.height - 200 : 600)
        contentWidth: 480

        ColumnLayout {
            id: content
            width: 480
            spacing: 14

            HelpSection {
                Layout.fillWidth: true
                glyph: "link"
                title: "Accoppiare il telefono"
                text: "1. Stessa WiFi per telefono e PC\n2. Clicca \"Accoppia\" → appare il QR\n3. Sul telefono vai su \"Desktop\" → \"Scansiona QR\"\n4. L'accoppiamento è completo"
            }
            HelpSection {
                Layout.fillWidth: true
                glyph: "usb"
                title: "Copia via cavo USB (prima di accoppiare)"
                text: "Collega il telefono via USB → seleziona \"Trasferimento file\" → trascina DCIM/Camera e Movies nella cartella Immagini del PC. Gavrello le indicizza automaticamente."
            }
            HelpSection {
                Layout.fillWidth: true
                glyph: "storage"
                title: "Backup su disco esterno"
                text: "Collega disco → Volumi → \"Usa come backup\" → Scansiona. I pin diventano verdi con 2+ copie."
            }
            HelpSection {
                Layout.fillWidth: true
                glyph: "map"
                title: "Colori dei pin"
                text: "🔴 Solo telefono\n🔵 Sul Desktop (1 copia)\n🟢 Desktop + backup (al sicuro)"
            }
            HelpSection {
                Layout.fillWidth: true
                glyph: "info"
                title: "Cosa indicizza Gavrello"
                text: "Solo le cartelle standard del sistema: Immagini, Video, Musica, Documenti.\nFile altrove non vengono trovati."
            }

            MenuSeparator { Layout.fillWidth: true }

            SettingRow {
                glyph: "chat"
                title: "Ignora file WhatsApp"
                subtitle: "Salta le cartelle WhatsApp durante la scansione"
                controls: Switch {
                    objectName: "skipWhatsappSwitch"
                    checked: AppState.skipWhatsapp
                    onToggled: AppState.saveSkipWhatsapp(checked)
                }
            }
            SettingRow {
                glyph: "play_arrow"
                title: "Avvia automaticamente all'accensione del PC"
                subtitle: "Si avvia minimizzato nella system tray"
                controls: Switch {
                    id: startupSwitch
                    checked: true
                    onToggled: {
                        AppState.setStartupEnabled(checked)
                        checked = AppState.isStartupEnabled()
                    }
                }
            }

            MenuSeparator { Layout.fillWidth: true }

            SettingRow {
                glyph: "article"
                title: "Log diagnostici"
                subtitle: AppState.logFilePath()
                monospacedSubtitle: true
                controls: [
                    IconButton {
                        glyph: "folder_open"
                        tip: "Apri cartella log nel file manager"
                        onClicked: AppState.openLogFolder()
                    },
                    IconButton {
                        glyph: "subject"
                        tip: "Mostra ultime righe del log"
                        onClicked: logDialog.showTail()
                    }
                ]
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Svuota cache thumbnail"
            flat: true
            font.capitalization: Font.MixedCase
            onClicked: {
                AppState.closeHelp()
                AppState.clearThumbCache()
            }
        }
        Button {
            text: "Chiudi"
            flat: true
            onClicked: AppState.closeHelp()
        }
    }

    LogDialog {
        id: logDialog
    }
}
