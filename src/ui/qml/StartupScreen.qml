import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello

Rectangle {
    color: Theme.background

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: AppState.startupError === ""
            visible: running
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Avvio in corso..."
            color: Theme.mutedText
            visible: AppState.startupError === ""
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 640
            visible: AppState.startupError !== ""
            text: "Avvio interrotto: " + AppState.startupError + "\nI dettagli sono nel log diagnostico."
            color: Theme.danger
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
