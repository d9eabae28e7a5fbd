import QtQuick
import QtQuick.Layouts
import Gavrello
import "TopBar"

ColumnLayout {
    spacing: 0

    TopBar {
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        // The map area; the map view goes here, with the background colour while it is hidden.
        Rectangle {
            id: mapArea
            objectName: "mapArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.background
        }

        // The side panel slot (thumbnails, volume browser, detail, search results).
        Rectangle {
            id: sidePanel
            objectName: "sidePanel"
            Layout.preferredWidth: 320
            Layout.fillHeight: true
            color: Theme.surface
        }
    }
}
