/*
 * Drives the map pins service through an AppState built on a test platform. It checks which pins
 * land in the panel and on the map, and what script the page receives. It also covers area
 * selections, map moves, pin clicks, searches and place lookups. The fixture records every
 * mapScript string the state emits, so most checks read back the last setPins payload. Each test
 * seeds the catalogue through add, which writes a mapped file plus one volume copy. It then feeds
 * the service JSON messages of the kind the map page posts.
 */
#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "map/pinsservice.h"
#include "support/awaittask.h"
#include "support/httpstub.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace gavrello::queries;
using namespace std::chrono_literals;
using test::await;

namespace {

class PinsServiceTest : public testing::Test {
protected:
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    // Built from platform and prompts, so those members must be declared above it: C++ constructs
    // members in declaration order.
    AppState state{platform.platform, prompts, nullptr, {platform.homePath(), GAVRELLO_THUMBWORKER}};
    // Every emitted script in emission order; the helpers below scan it from the end.
    QStringList scripts;

    void SetUp() override
    {
        QObject::connect(&state, &AppState::mapScript, &state, [this](const QString& s) { scripts << s; });
        // One volume has is_backup set and one does not, so add can give pins different isSafe
        // values depending on where their copy sits.
        await(state.db().execute("INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES "
                                 "('home', 'Home', 'internal', '/', 0), ('backup', 'B', 'removable', '/b', 1)"));
    }

    void add(const QString& hash, double lat, double lng, const QString& path, const QString& volume = "home")
    {
        await(state.db().transaction([=](SqlConnection& c) {
            // The hash doubles as the pin id in the sent JSON, which is what every id check
            // compares against.
            upsertMappedFile(c, {hash, hash + ".jpg", 10, 1, lat, lng, kPhoto, "pc"});
            // The copy status is picked by whether the copy lives on the backup volume.
            insertVolumeCopyByHash(c, hash, {volume, path, "f", copyStatusFor(volume == "backup"), 1});
        }));
    }

    // The ids of the last setPins the page was sent.
    QStringList lastSentIds()
    {
        // Walks backwards so only the newest setPins call counts.
        for (qsizetype i = scripts.size() - 1; i >= 0; --i) {
            if (!scripts[i].startsWith("setPins("))
                continue;
            // For "setPins([...])" of length n, mid(8, n - 9) drops the 8-character prefix and the
            // closing parenthesis, leaving just the JSON array.
            const QString json = scripts[i].mid(8, scripts[i].size() - 9);
            QStringList ids;
            for (const QJsonValue& pin : QJsonDocument::fromJson(json.toUtf8()).array())
                ids << pin.toObject().value("id").toString();
            return ids;
        }
        // A sentinel no real id list can equal, so a check fails visibly when nothing was sent.
        return {"<none sent>"};
    }

    int setPinsCount() const
    {
        return int(std::count_if(scripts.begin(), scripts.end(), [](const QString& s) { return s.startsWith("setPins("); }));
    }

    QStringList ids(const std::vector<PhotoPin>& pins)
    {
        QStringList list;
        for (const PhotoPin& pin : pins)
            list << pin.hash;
        return list;
    }

    // Every page message, whatever its type, goes through onMapAreaSelected and is awaited, so its
    // effects are visible on return.
    void message(const QByteArray& json) { await(state.pins().onMapAreaSelected(QString::fromUtf8(json))); }
};

TEST_F(PinsServiceTest, RefreshFillsTheListsAndSendsThePins)
{
    add("safe", 45, 9, "/b/a.jpg", "backup");
    add("unsafe", 46, 10, "/home/x/b.jpg");
    await(state.refreshPinsFromDb());
    EXPECT_EQ(ids(state.pins().mapPins()).size(), 2);
    EXPECT_EQ(state.pins().panelPins().size(), 2u) << "an empty panel takes the pins";
    EXPECT_EQ(lastSentIds().size(), 2);
    // Same prefix and suffix strip as lastSentIds, applied to the first pin object; QJsonObject
    // returns its keys sorted, so the expected list is alphabetical.
    const QJsonObject sent = QJsonDocument::fromJson(scripts.last().mid(8).chopped(1).toUtf8()).array().first().toObject();
    EXPECT_EQ(sent.keys(), QStringList({"copies", "date", "id", "isSafe", "lat", "lng", "name"}));
    // QTRY_COMPARE polls, allowing the unsafe count to settle after the refresh returns.
    QTRY_COMPARE(state.unsafeCount(), 1);
    EXPECT_EQ(state.counterText(), "0 file · 2 pin");

    // With the at-risk filter on, only the pin whose copy is on the non-backup volume stays.
    state.setShowAtRisk(true);
    await(state.refreshPinsFromDb());
    EXPECT_EQ(ids(state.pins().panelPins()), QStringList{"unsafe"});
    EXPECT_EQ(lastSentIds(), QStringList{"unsafe"}) << "the map shows only files at risk";
}

TEST_F(PinsServiceTest, SelectionsAndTheWholeWorld)
{
    add("milano", 45.46, 9.19, "/home/x/m.jpg");
    add("roma", 41.9, 12.5, "/home/x/r.jpg");
    // The box 45–46 by 9–10 holds milano at (45.46, 9.19) but not roma at (41.9, 12.5).
    message(R"({"type":"select","latMin":45,"latMax":46,"lngMin":9,"lngMax":10})");
    EXPECT_TRUE(state.areaFilterActive());
    EXPECT_EQ(ids(state.pins().panelPins()), QStringList{"milano"});
    EXPECT_EQ(lastSentIds(), QStringList{"milano"});

    // The whole-world box counts as no selection at all.
    message(R"({"type":"select","latMin":-90,"latMax":90,"lngMin":-180,"lngMax":180})");
    EXPECT_FALSE(state.areaFilterActive()) << "a click on the map removes the selection";
    EXPECT_EQ(state.pins().mapPins().size(), 2u);

    // Whatever cannot be read is ignored without a trace.
    const int sent = setPinsCount();
    // The four messages are invalid JSON, a non-object, a bound given as a string, and a message
    // with no type; none may send pins.
    for (const char* bad : {"not json", "[]", R"({"type":"select","latMin":"45"})", R"({"latMin":1})"})
        message(bad);
    EXPECT_EQ(setPinsCount(), sent);
}

TEST_F(PinsServiceTest, MovesAndZoomsAreFilteredOnceAfterTheLastOne)
{
    add("milano", 45.46, 9.19, "/home/x/m.jpg");
    add("roma", 41.9, 12.5, "/home/x/r.jpg");
    const int before = setPinsCount();
    // The zoom is at t=0 and the move at 300 ms. At 800 ms nothing has been sent, so the filter
    // waits more than 500 ms after the last event but fires within the 2 s allowance.
    message(R"({"type":"zoom","latMin":40,"latMax":47,"lngMin":8,"lngMax":13})");
    QTest::qWait(300);
    message(R"({"type":"move","latMin":41,"latMax":42,"lngMin":12,"lngMax":13})");
    QTest::qWait(500);
    EXPECT_EQ(setPinsCount(), before) << "still waiting for the map to settle";
    QTRY_COMPARE_WITH_TIMEOUT(setPinsCount(), before + 1, 2000);
    // A further 900 ms shows the earlier zoom does not trigger a second send.
    QTest::qWait(900);
    EXPECT_EQ(setPinsCount(), before + 1) << "once for the burst";
    // The last box, 41–42 by 12–13, keeps roma only.
    EXPECT_EQ(lastSentIds(), QStringList{"roma"}) << "with the last bounds";
    EXPECT_FALSE(state.areaFilterActive()) << "moving is not selecting";
}

TEST_F(PinsServiceTest, ADetailSurvivesTheMoveThatOpeningItCaused)
{
    add("milano", 45.46, 9.19, "/home/x/m.jpg");
    await(state.refreshPinsFromDb());
    state.pins().openDetail(state.pins().mapPins().front());
    // This move comes right after openDetail and leaves the detail open; the same move 2.1 s later
    // closes it.
    message(R"({"type":"move","latMin":45,"latMax":46,"lngMin":9,"lngMax":10})");
    EXPECT_TRUE(state.pins().detailPin().has_value());
    QTest::qWait(2100);
    message(R"({"type":"move","latMin":45,"latMax":46,"lngMin":9,"lngMax":10})");
    EXPECT_FALSE(state.pins().detailPin().has_value());
}

TEST_F(PinsServiceTest, ClickingAPinOpensItsFileWhenItIsThere)
{
    const QString present = platform.homePath() + "/Pictures/a.jpg";
    QDir().mkpath(platform.homePath() + "/Pictures");
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both pins share coordinates; only the one whose file exists on disk is opened. The unplugged
    // path and the message with no id open nothing.
    add("here", 1, 1, present);
    add("unplugged", 1, 1, "/media/gone/b.jpg");
    message(R"({"type":"pin","id":"unplugged"})");
    message(R"({"type":"pin","id":"here"})");
    message(R"({"type":"pin"})");
    EXPECT_EQ(platform.opener.opened, QStringList{"file:" + present});
}

TEST_F(PinsServiceTest, SearchFillsThePanelAndCentresOnTheFirstPlacedResult)
{
    add("placed", 45.5, 9.25, "/home/x/Vacanze/a.jpg");
    // This row has no coordinates and no volume copy, so it can match a search but cannot be
    // placed on the map.
    await(state.db().execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('loose', 'vacanze.txt', 'document')"));
    // The padded lower-case query still finds "Vacanze" in one path and the name "vacanze.txt", so
    // both results reach the panel.
    await(state.pins().searchPins("  vacanze "));
    EXPECT_TRUE(state.searchResultsMode());
    EXPECT_EQ(state.pins().panelPins().size(), 2u);
    EXPECT_EQ(lastSentIds(), QStringList{"placed"});
    // The pan goes to the coordinates of the placed result.
    EXPECT_EQ(scripts.last(), "map.panTo([45.5,9.25]);");

    const int sent = scripts.size();
    // Only the unplaced row matches, so neither setPins nor a pan is emitted.
    await(state.pins().searchPins("vacanze.txt"));
    EXPECT_EQ(scripts.size(), sent) << "no result with a position: the map stays as it is";
    EXPECT_EQ(state.counterText(), "0 file · 1 pin");
}

TEST_F(PinsServiceTest, PlaceSearch)
{
    test::HttpStub nominatim;
    // Points the geocoder at the local stub through the preferences key.
    platform.preferences.setValue(PinsService::kGeocoderUrlKey, nominatim.url());

    nominatim.body = R"([{"lat":"45.4642","lon":"9.19","boundingbox":["45.38","45.54","9.04","9.28"]}])";
    await(state.pins().geocodeAndCenter("Milano, Italia"));
    // The box strings arrive as latMin, latMax, lngMin, lngMax and become the corners
    // [[45.38,9.04],[45.54,9.28]].
    EXPECT_EQ(scripts.last(), "map.fitBounds([[45.38,9.04],[45.54,9.28]], {padding:[20,20]});");
    // The query is percent-encoded, with the comma as %2C and the space as %20, and only one
    // result is asked for.
    EXPECT_TRUE(nominatim.requests.last().startsWith("GET /search?q=Milano%2C%20Italia&format=json&limit=1 "));
    EXPECT_TRUE(state.areaFilterActive());

    nominatim.body = R"([{"lat":"41.9","lon":"12.5"}])";
    await(state.pins().geocodeAndCenter("Roma"));
    // Without a bounding box the map centres on lat and lon at zoom 6.
    EXPECT_EQ(scripts.last(), "map.setView([41.9, 12.5], 6);");

    const int sent = scripts.size();
    // An empty array, a non-numeric box, an object and non-JSON, followed by an HTTP 500, must all
    // emit no script.
    for (const char* body : {"[]", R"([{"boundingbox":["a","b","c","d"]}])", "{}", "not json"}) {
        nominatim.body = body;
        await(state.pins().geocodeAndCenter("Nowhere"));
    }
    nominatim.status = 500;
    await(state.pins().geocodeAndCenter("Nowhere"));
    EXPECT_EQ(scripts.size(), sent);

    // An answer that arrives after a newer search is ignored.
    nominatim.status = 200;
    nominatim.body = R"([{"lat":"41.9","lon":"12.5"}])";
    nominatim.delay = 300ms;
    // The 300 ms delayed Roma reply lands after searchPins has begun a newer search, so it must
    // not move the map.
    QCoro::Task<> slow = state.pins().geocodeAndCenter("Roma");
    await(state.pins().searchPins("nothing at all"));
    await(std::move(slow));
    EXPECT_EQ(scripts.size(), sent);
}

} // namespace
