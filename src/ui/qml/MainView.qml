import QtQuick
import QtQuick.Layouts
import Gavrello
import "TopBar"
import "Banners"
import "Map"

ColumnLayout {
    spacing: 0

    TopBar {
        Layout.fillWidth: true
    }

    Banners {
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        // The map area: the map view, or its background while a dialog needs it out of the way.
        Rectangle {
            id: mapArea
            objectName: "mapArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.background

            // Loaded once the main view shows, and kept: hiding it does not reload the page.
            Loader {
                anchors.fill: parent
                visible: !AppState.mapHidden
                source: "Map/MapView.qml"
            }

            BackupOverlay {
                anchors.fill: parent
                visible: AppState.isBackingUp
            }
        }

        // The side panel slot: thumbnails (320 px), the volume browser (480 px), or the search
        // results and the detail panel, which take a share of the width.
        Rectangle {
            id: sidePanel
            objectName: "sidePanel"
            Layout.fillHeight: true
            Layout.preferredWidth: AppState.browserOpen ? 480 : 320
            color: Theme.surface
        }
    }
}
