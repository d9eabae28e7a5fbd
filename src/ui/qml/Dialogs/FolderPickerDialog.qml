import QtQuick
import QtQuick.Dialogs
import Gavrello

// The folder picker the engine's flows ask for (a backup folder, an archive folder).
FolderDialog {
    id: picker

    title: Prompts.folderPickerTitle
    currentFolder: Prompts.folderPickerStart

    onAccepted: Prompts.folderPicked(selectedFolder)
    onRejected: Prompts.folderPickerCancelled()

    Connections {
        target: Prompts
        function onFolderPickerChanged() {
            if (Prompts.pickingFolder)
                picker.open()
        }
    }
}
