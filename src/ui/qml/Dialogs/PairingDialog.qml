import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

// The QR code a phone scans to pair; closes by itself once the phone has paired.
Dialog {
    id: dialog

    objectName: "pairingDialog"
    anchors.centerIn: Overlay.overlay
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: Prompts.pairingOpen

    ColumnLayout {
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Scansiona con il telefono:"
            color: Theme.text
        }
        Image {
            objectName: "pairingQr"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            Layout.preferredHeight: 200
            smooth: false
            cache: false
            sourceSize: Qt.size(400, 400)
            source: Prompts.pairingOpen ? "image://qr/" + encodeURIComponent(Prompts.pairingPayload) : ""
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Prompts.pairingCode
            font.pointSize: 32
            font.bold: true
            font.letterSpacing: 8
            color: Theme.text
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Valido per 60 secondi"
            font.pixelSize: 12
            color: Theme.mutedText
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Chiudi"
            flat: true
            onClicked: Prompts.closePairing()
        }
    }
}
