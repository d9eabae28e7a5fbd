import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Gavrello

// Shows the engine's questions one at a time.
Dialog {
    id: dialog

    anchors.centerIn: Overlay.overlay
    modal: true
    width: Math.min(560, parent ? parent.width - 80 : 560)
    title: Prompts.title
    closePolicy: Prompts.dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose

    // Closed by the user rather than answered: the question is dismissed.
    onClosed: if (Prompts.open) Prompts.dismiss()

    Connections {
        target: Prompts
        function onCurrentChanged() {
            if (Prompts.open)
                dialog.open()
            else
                dialog.close()
        }
    }

    contentItem: ScrollView {
        implicitHeight: Math.min(message.implicitHeight, 420)
        Label {
            id: message
            width: dialog.availableWidth
            text: Prompts.text
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Repeater {
            model: Prompts.buttons
            delegate: Button {
                required property var modelData
                text: modelData.label
                flat: modelData.style !== "raised"
                highlighted: modelData.style === "raised"
                Material.foreground: modelData.style === "destructive" ? Theme.danger : undefined
                onClicked: Prompts.answer(modelData.key)
            }
        }
    }
}
