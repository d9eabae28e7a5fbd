import QtQuick
import QtQuick.Controls
import Gavrello

// The last lines of the diagnostic log, scrolled to the end.
Dialog {
    id: dialog

    anchors.centerIn: Overlay.overlay
    modal: true
    title: "Log diagnostici (ultime 150 righe)"

    function showTail() {
        const tail = AppState.logTail()
        logText.text = tail === "" ? "(log vuoto)" : tail
        open()
    }

    onOpened: scroll.ScrollBar.vertical.position = 1.0 - scroll.ScrollBar.vertical.size

    ScrollView {
        id: scroll
        implicitWidth: 700
        implicitHeight: 400
        TextArea {
            id: logText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            font.family: "monospace"
            font.pixelSize: 12
        }
    }

    footer: DialogButtonBox {
        Button {
            text: "Chiudi"
            flat: true
            onClicked: dialog.close()
        }
    }
}
