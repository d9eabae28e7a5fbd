/*
 * Keeps the lists the UI reads (the map's pins, the panel's pins, recent files, the open detail
 * and the selected hashes) in step with the catalogue and the map page. Catalogue reads run as
 * coroutines through the database's run(), and each result is applied only after a disposed check.
 * Every list change emits pinsChanged, and the map is updated by scripts sent through
 * runMapScript. Map messages arrive as JSON in onMapAreaSelected. A selection filters at once,
 * while moves and zooms wait for a single-shot timer. A search generation counter lets a newer
 * search or geocode drop an older geocode reply.
 */
#include "map/pinsservice.h"

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "app/logservice.h"
#include "catalogue/appdatabase.h"
#include "media/thumbnailpregeneration.h"
#include "platform/desktopopener.h"
#include "platform/platform.h"
#include "platform/preferencestore.h"
#include "platform/standardfolders.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace gavrello {

namespace {

QString number(double value)
{
    // Shortest round-trip text of a double, so coordinates spliced into map scripts lose no
    // precision.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> numberField(const QJsonObject& object, const QString& key)
{
    // Only a JSON number counts; a coordinate sent as a string gives none.
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<double> parsedNumber(const QJsonValue& value)
{
    // The counterpart of numberField: only strings that parse as numbers count, as the geocoder
    // sends them. A JSON number gives none, because its toString is empty.
    bool ok = false;
    const double parsed = value.toString().toDouble(&ok);
    return value.isString() && ok ? std::optional<double>(parsed) : std::nullopt;
}

bool isOlderThan(const std::optional<QDateTime>& moment, std::chrono::milliseconds grace)
{
    // True when no moment was recorded or at least `grace` has passed; with a grace of 800 ms, a
    // moment 300 ms ago gives false.
    return !moment || moment->msecsTo(QDateTime::currentDateTime()) >= grace.count();
}

} // namespace

PinsService::PinsService(AppState& state)
    : m_state(state)
    , m_network(new QNetworkAccessManager(this))
{
    // Single-shot and restarted on every move or zoom, so only the last bounds run, once the map
    // has been still for kAreaFilterDelay. They run as a non-selection and leave the area-filter
    // flag untouched.
    m_areaFilterTimer.setSingleShot(true);
    m_areaFilterTimer.setInterval(kAreaFilterDelay);
    connect(&m_areaFilterTimer, &QTimer::timeout, this,
            [this] { startDetached(runAreaFilter(m_pendingBounds, false)); });
}

PinsService::~PinsService() = default;

QString PinsService::home() const
{
    return m_state.platform().folders.home();
}

void PinsService::sendPins(const std::vector<PhotoPin>& pins)
{
    // The page's setPins receives the array inline as the script's argument.
    m_state.runMapScript(QStringLiteral("setPins(%1)").arg(QString::fromUtf8(pinObjectsJson(pins))));
}

QCoro::Task<> PinsService::refreshPinsFromDb()
{
    const QString homeFolder = home();
    QElapsedTimer clock;
    clock.start();
    // Both queries are queued at once; the catalogue runs them back to back.
    QCoro::Task<std::vector<PhotoPin>> gpsQuery =
        m_state.db().run([homeFolder](SqlConnection& c) { return pinqueries::gpsPins(c, homeFolder); });
    QCoro::Task<std::vector<PhotoPin>> recentQuery =
        m_state.db().run([homeFolder](SqlConnection& c) { return pinqueries::recentFiles(c, homeFolder); });
    std::vector<PhotoPin> gps = co_await gpsQuery;
    std::vector<PhotoPin> recent = co_await recentQuery;
    logPrint(QStringLiteral("[refreshPins] queries: %1ms").arg(clock.elapsed()));
    // The service may have been disposed while the queries ran; from this point nothing may touch
    // its state.
    if (m_state.isDisposed())
        co_return;

    std::vector<PhotoPin> unsafe;
    std::copy_if(gps.begin(), gps.end(), std::back_inserter(unsafe), [](const PhotoPin& p) { return !p.isSafe; });
    // The panel follows the at-risk view first, then an active area filter applied to the fresh
    // pins. Otherwise it is refilled only when empty, so search results or an area list already
    // there are kept.
    if (m_state.showAtRisk()) {
        m_panelPins = unsafe;
    } else if (m_state.areaFilterActive()) {
        m_panelPins.clear();
        std::copy_if(gps.begin(), gps.end(), std::back_inserter(m_panelPins),
                     [this](const PhotoPin& p) { return m_areaBounds.contains(p); });
    } else if (m_panelPins.empty()) {
        m_panelPins = gps;
    }
    m_recentFiles = std::move(recent);
    m_mapPins = std::move(gps);
    Q_EMIT pinsChanged();
    // m_mapPins keeps every positioned pin even in the at-risk view; only what the page shows is
    // narrowed.
    sendPins(m_state.showAtRisk() ? unsafe : m_mapPins);
    logPrint(QStringLiteral("Refresh pins: %1 pin GPS, %2 recenti").arg(m_mapPins.size()).arg(m_recentFiles.size()));
    // Started detached, so the refresh does not wait for the count.
    startDetached(refreshUnsafeCount());
}

QCoro::Task<> PinsService::refreshUnsafeCount()
{
    const int count = co_await m_state.db().run([](SqlConnection& c) { return pinqueries::unsafeCount(c); });
    if (!m_state.isDisposed())
        m_state.setUnsafeCount(count);
}

QCoro::Task<> PinsService::onMapAreaSelected(QString message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        co_return;
    const QJsonObject object = document.object();
    // A message without a type is handled as a selection.
    const QString type = object.contains(u"type") ? object.value(u"type").toString() : QStringLiteral("select");

    if (type == u"pin") {
        const QString id = object.value(u"id").toString();
        if (!id.isEmpty())
            co_await openFileById(id);
        co_return;
    }
    if (type == u"geotag") {
        const std::optional<double> lat = numberField(object, QStringLiteral("lat"));
        const std::optional<double> lng = numberField(object, QStringLiteral("lng"));
        if (lat && lng)
            co_await m_state.applyGeotag(*lat, *lng);
        co_return;
    }

    // Every remaining type needs all four bounds as JSON numbers; a missing or string value drops
    // the message.
    const std::optional<double> latMin = numberField(object, QStringLiteral("latMin"));
    const std::optional<double> latMax = numberField(object, QStringLiteral("latMax"));
    const std::optional<double> lngMin = numberField(object, QStringLiteral("lngMin"));
    const std::optional<double> lngMax = numberField(object, QStringLiteral("lngMax"));
    if (!latMin || !latMax || !lngMin || !lngMax)
        co_return;
    const AreaBounds bounds{*latMin, *latMax, *lngMin, *lngMax};

    // Any type other than move and zoom filters at once, but only "select" updates the area-filter
    // flag.
    if (type != u"move" && type != u"zoom") {
        co_await runAreaFilter(bounds, type == u"select");
        co_return;
    }
    // Opening a detail or the browser can move the map; that move must not close it again.
    if (m_detailPin && isOlderThan(m_detailOpenedAt, kDetailGrace))
        closeDetail();
    if (m_state.browserOpen() && isOlderThan(m_browserOpenedAt, kBrowserGrace))
        m_state.setBrowserOpen(false);
    // Each move restarts the timer, so a burst of moves ends in one query with the last bounds.
    m_pendingBounds = bounds;
    m_areaFilterTimer.start();
}

QCoro::Task<> PinsService::runAreaFilter(AreaBounds bounds, bool isSelection)
{
    if (m_state.isDisposed())
        co_return;
    m_areaBounds = bounds;
    // A selection that reaches the world's edges to within 0.1 degree turns the area filter off;
    // latMin -90, latMax 90, lngMin -180, lngMax 180 does so.
    if (isSelection)
        m_state.setAreaFilterActive(!bounds.coversWholeWorld());
    const QString homeFolder = home();
    QCoro::Task<std::vector<PhotoPin>> query =
        m_state.db().run([bounds, homeFolder](SqlConnection& c) { return pinqueries::areaPins(c, bounds, homeFolder); });
    std::vector<PhotoPin> pins = co_await query;
    if (m_state.isDisposed())
        co_return;

    // Search results in the panel survive an area change unless the panel is empty. In that case
    // the area pins take over and search mode ends.
    if (!m_state.searchResultsMode()) {
        m_panelPins = pins;
    } else if (m_panelPins.empty()) {
        m_panelPins = pins;
        m_state.setSearchResultsMode(false);
    }
    m_mapPins = std::move(pins);
    Q_EMIT pinsChanged();
    sendPins(m_mapPins);

    // Thumbnails are prepared in the background for exactly the pins now on the map.
    std::vector<ThumbnailSource> visible;
    visible.reserve(m_mapPins.size());
    for (const PhotoPin& pin : m_mapPins)
        visible.push_back({pin.hash, pin.mediaType, pin.path});
    startDetached(m_state.pregenVisiblePins(std::move(visible)));
}

QCoro::Task<> PinsService::searchPins(QString text)
{
    const QString trimmed = text.trimmed();
    // Blank text runs no query and leaves the panel as it was.
    if (trimmed.isEmpty())
        co_return;
    const SearchMatch match = m_state.exactSearch() ? SearchMatch::ExactName : SearchMatch::Partial;
    const QString homeFolder = home();
    QCoro::Task<std::vector<PhotoPin>> query = m_state.db().run(
        [trimmed, match, homeFolder](SqlConnection& c) { return pinqueries::searchPins(c, trimmed, match, homeFolder); });
    std::vector<PhotoPin> results = co_await query;
    // Bumped after the query, so a geocode reply still pending is dropped when it arrives.
    ++m_searchGeneration;
    if (m_state.isDisposed())
        co_return;

    // The query gives position-less results 0,0, so they stay off the map while the panel keeps
    // every result.
    std::vector<PhotoPin> located;
    std::copy_if(results.begin(), results.end(), std::back_inserter(located),
                 [](const PhotoPin& p) { return p.hasPosition() && !(p.lat == 0 && p.lng == 0); });
    m_panelPins = std::move(results);
    m_state.setSearchResultsMode(true);
    Q_EMIT pinsChanged();
    if (located.empty())
        co_return;
    sendPins(located);
    // Pans to the first located result, which is the newest by creation time.
    m_state.runMapScript(QStringLiteral("map.panTo([%1,%2]);").arg(number(located.front().lat), number(located.front().lng)));
}

QCoro::Task<> PinsService::geocodeAndCenter(QString text)
{
    // Taken before the request. Any later search or geocode bumps the counter, and this reply is
    // then ignored.
    const int generation = ++m_searchGeneration;
    if (m_state.isDisposed())
        co_return;
    // The map becomes an area view before any answer arrives, even if the lookup later fails.
    m_state.setSearchResultsMode(false);
    m_state.setAreaFilterActive(true);

    const QString service = m_state.platform().preferences.value(kGeocoderUrlKey).toString();
    // An empty preference falls back to the default service. The text is percent-encoded and a
    // single result is requested.
    QUrl url((service.isEmpty() ? kDefaultGeocoderUrl : service) + QStringLiteral("/search"));
    url.setQuery(QStringLiteral("q=%1&format=json&limit=1")
                     .arg(QString::fromUtf8(QUrl::toPercentEncoding(text))));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Gavrello/1.0"));
    request.setTransferTimeout(int(kGeocodeTimeout.count()));
    QNetworkReply* reply = m_network->get(request);
    co_await qCoro(reply, &QNetworkReply::finished);
    // Only scheduled for deletion, so the reply stays readable until control returns to the event
    // loop.
    reply->deleteLater();
    if (generation != m_searchGeneration || m_state.isDisposed())
        co_return;

    // A service that answered with another status simply found nothing to show.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0, meaning no HTTP answer, falls through to the network-error check below.
    if (status != 0 && status != 200)
        co_return;
    if (reply->error() != QNetworkReply::NoError) {
        logPrint(QStringLiteral("Geocode error: %1").arg(reply->errorString()));
        co_return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        logPrint(QStringLiteral("Geocode error: %1").arg(parseError.errorString()));
        co_return;
    }
    if (document.array().isEmpty())
        co_return;
    const QJsonObject place = document.array().first().toObject();
    const QJsonArray box = place.value(u"boundingbox").toArray();
    // The box arrives as [south, north, west, east] strings, while fitBounds takes [[south, west],
    // [north, east]], so the values are reordered. A box with an unparsable value ends here
    // without falling back to the point.
    if (place.value(u"boundingbox").isArray() && box.size() == 4) {
        const std::optional<double> south = parsedNumber(box[0]);
        const std::optional<double> north = parsedNumber(box[1]);
        const std::optional<double> west = parsedNumber(box[2]);
        const std::optional<double> east = parsedNumber(box[3]);
        if (!south || !north || !west || !east)
            co_return;
        m_state.runMapScript(QStringLiteral("map.fitBounds([[%1,%2],[%3,%4]], {padding:[20,20]});")
                                 .arg(number(*south), number(*west), number(*north), number(*east)));
        logPrint(QStringLiteral("Geocode fitBounds: %1 → [%2,%3,%4,%5]")
                     .arg(text, number(*south), number(*north), number(*west), number(*east)));
        co_return;
    }
    // Without a usable box, the point alone is shown at zoom level 6.
    const std::optional<double> lat = parsedNumber(place.value(u"lat"));
    const std::optional<double> lon = parsedNumber(place.value(u"lon"));
    if (lat && lon)
        m_state.runMapScript(QStringLiteral("map.setView([%1, %2], 6);").arg(number(*lat), number(*lon)));
}

QCoro::Task<> PinsService::openFileById(QString hash)
{
    try {
        const QString homeFolder = home();
        QCoro::Task<std::optional<QString>> query =
            m_state.db().run([hash, homeFolder](SqlConnection& c) { return pinqueries::openablePath(c, hash, homeFolder); });
        const std::optional<QString> path = co_await query;
        // Nothing opens when the file has no present copy, the copy is gone from disk, or the
        // service was disposed meanwhile.
        if (!path || !QFileInfo::exists(*path) || m_state.isDisposed())
            co_return;
        m_state.platform().opener.openFile(*path);
    } catch (const std::exception& e) {
        logPrint(QStringLiteral("openFileById error: %1").arg(QString::fromUtf8(e.what())));
    }
}

void PinsService::togglePinSelection(const QString& hash)
{
    // remove reports whether the hash was present, so one call both tests and removes; an absent
    // hash is added instead.
    if (!m_selectedPinIds.remove(hash))
        m_selectedPinIds.insert(hash);
    Q_EMIT pinsChanged();
}

void PinsService::openDetail(const PhotoPin& pin)
{
    m_detailPin = pin;
    // The opening time starts the grace period during which map moves leave the detail open.
    m_detailOpenedAt = QDateTime::currentDateTime();
    Q_EMIT pinsChanged();
}

void PinsService::closeDetail()
{
    // Both fields are cleared together; isOlderThan treats a missing time as expired.
    m_detailPin.reset();
    m_detailOpenedAt.reset();
    Q_EMIT pinsChanged();
}

void PinsService::noteBrowserOpened()
{
    // Starts the browser's grace period, so a map move within kBrowserGrace leaves the browser
    // open.
    m_browserOpenedAt = QDateTime::currentDateTime();
}

} // namespace gavrello
