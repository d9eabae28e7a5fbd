import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Gavrello
import "Dialogs"

ApplicationWindow {
    id: window

    title: "Gavrello"
    width: 1400
    height: 900
    minimumWidth: 900
    minimumHeight: 600
    visible: false
    color: Theme.background

    Material.theme: Material.Dark
    Material.accent: Theme.accent

    // Closing hides the window once the tray can bring it back; before that it ends the program.
    onClosing: (close) => {
        close.accepted = false
        if (AppState.closeHidesWindow)
            window.hide()
        else
            AppState.quit()
    }

    Shortcut {
        sequence: "Esc"
        context: Qt.ApplicationShortcut
        autoRepeat: false
        onActivated: AppState.handleEscape()
    }

    Loader {
        anchors.fill: parent
        sourceComponent: AppState.startupDone ? mainView : startupScreen
    }

    Component {
        id: startupScreen
        StartupScreen {}
    }

    Component {
        id: mainView
        MainView {}
    }

    PromptDialog {}
    FolderPickerDialog {}
    PairingDialog {}
    HelpDialog {}
}
