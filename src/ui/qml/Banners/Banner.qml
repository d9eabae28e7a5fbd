import QtQuick
import QtQuick.Layouts
import Gavrello

// One banner strip: tapping it anywhere outside its own buttons is its action.
Rectangle {
    id: banner

    signal tapped()

    Layout.fillWidth: true
    Layout.fillHeight: false
    implicitHeight: 52
    color: "#1f1f29"

    TapHandler {
        onTapped: banner.tapped()
    }
}
