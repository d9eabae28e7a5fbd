import QtQuick
import QtWebEngine
import QtWebChannel
import Gavrello

// The map page in a browser view; the page talks to the program through `HostBridge`.
WebEngineView {
    id: view

    backgroundColor: Theme.background
    settings.javascriptEnabled: true
    settings.localContentCanAccessRemoteUrls: true
    webChannel: channel
    url: AppState.mapPageUrl()

    WebChannel {
        id: channel
        Component.onCompleted: channel.registerObject("HostBridge", MapBridge)
    }

    onLoadingChanged: (request) => {
        if (request.status === WebEngineView.LoadSucceededStatus)
            AppState.onMapLoaded()
        else if (request.status === WebEngineView.LoadFailedStatus)
            AppState.onMapLoadError(request.errorDomain, request.errorString)
    }

    Connections {
        target: AppState
        function onMapScript(script) { view.runJavaScript(script) }
        function onMapReloadRequested() { view.url = AppState.mapPageUrl(); view.reload() }
    }
}
