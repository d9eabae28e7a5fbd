#pragma once

#include "map/photopin.h"
#include "map/pinqueries.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace gavrello {

class AppState;

// The host side of the map: the pin lists kept in step with the catalogue, the page's
// messages, the catalogue and place searches, and opening a pin's file.
class PinsService : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAreaFilterDelay{800};
    static constexpr std::chrono::milliseconds kDetailGrace{2000};
    static constexpr std::chrono::milliseconds kBrowserGrace{1500};
    static constexpr std::chrono::milliseconds kGeocodeTimeout{5000};
    // The preference holding the geocoding service's address (a test points it at a stub).
    static inline const QString kGeocoderUrlKey = QStringLiteral("geocoder_url");
    static inline const QString kDefaultGeocoderUrl = QStringLiteral("https://nominatim.openstreetmap.org");

    explicit PinsService(AppState& state);
    ~PinsService() override;

    const std::vector<PhotoPin>& mapPins() const { return m_mapPins; }
    const std::vector<PhotoPin>& panelPins() const { return m_panelPins; }
    const std::vector<PhotoPin>& recentFiles() const { return m_recentFiles; }
    const AreaBounds& areaBounds() const { return m_areaBounds; }
    const QSet<QString>& selectedPinIds() const { return m_selectedPinIds; }
    const std::optional<PhotoPin>& detailPin() const { return m_detailPin; }

    QCoro::Task<> refreshPinsFromDb();
    // A message the map page posted.
    QCoro::Task<> onMapAreaSelected(QString message);
    QCoro::Task<> searchPins(QString text);
    QCoro::Task<> geocodeAndCenter(QString text);
    QCoro::Task<> openFileById(QString hash);
    void togglePinSelection(const QString& hash);

    void openDetail(const PhotoPin& pin);
    void closeDetail();
    // The volume browser was opened now (its own state lives elsewhere).
    void noteBrowserOpened();

Q_SIGNALS:
    // The pin lists or the selection changed.
    void pinsChanged();

private:
    QCoro::Task<> runAreaFilter(AreaBounds bounds, bool isSelection);
    QCoro::Task<> refreshUnsafeCount();
    void setMapPins(std::vector<PhotoPin> pins);
    void sendPins(const std::vector<PhotoPin>& pins);
    QString home() const;

    AppState& m_state;
    std::vector<PhotoPin> m_mapPins;
    std::vector<PhotoPin> m_panelPins;
    std::vector<PhotoPin> m_recentFiles;
    AreaBounds m_areaBounds;
    QSet<QString> m_selectedPinIds;
    std::optional<PhotoPin> m_detailPin;
    std::optional<QDateTime> m_detailOpenedAt;
    std::optional<QDateTime> m_browserOpenedAt;
    int m_searchGeneration = 0;
    QTimer m_areaFilterTimer;
    AreaBounds m_pendingBounds;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace gavrello
