import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Gavrello
import "../Components"

// The search field and its three modes: partial, exact file name, place.
Rectangle {
    id: field

    implicitHeight: 36
    radius: 18
    color: Theme.background
    border.color: input.activeFocus ? Theme.accent : Theme.divider

    function trimmed() { return input.text.trim() }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 2

        IconButton {
            objectName: "searchModeToggle"
            implicitWidth: 32
            implicitHeight: 32
            glyph: AppState.exactSearch ? "format_quote" : "search"
            glyphColor: AppState.exactSearch ? Theme.accent : Theme.mutedText
            tip: AppState.exactSearch ? "Ricerca esatta (nome file)" : "Ricerca parziale (contiene)"
            onClicked: {
                AppState.exactSearch = !AppState.exactSearch
                if (field.trimmed() !== "")
                    AppState.searchPins(field.trimmed())
            }
        }

        TextField {
            id: input
            objectName: "searchInput"
            Layout.fillWidth: true
            Layout.fillHeight: true
            background: null
            color: Theme.text
            placeholderText: AppState.exactSearch ? "Nome file esatto (Invio)" : "Nome, cartella, tag, descrizione... (Invio)"
            onAccepted: if (field.trimmed() !== "") AppState.searchPins(field.trimmed())
        }

        IconButton {
            implicitWidth: 32
            implicitHeight: 32
            glyph: "travel_explore"
            glyphColor: Theme.mutedText
            tip: "Cerca per posizione geografica"
            onClicked: if (field.trimmed() !== "") AppState.geocodeAndCenter(field.trimmed())
        }
    }
}
