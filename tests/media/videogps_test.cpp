/*
 * Tests how GPS positions get from video containers into the catalogue. parseIso6709 turns an ISO
 * 6709 string into a GeoPosition, videoLocationTag picks a location tag out of ffprobe's JSON, and
 * VideoGpsExtraction walks catalogued videos, reads their files and writes positions into
 * mapped_files. The fixture builds an AppState over a temporary folder and inserts catalogue rows.
 * The extraction test then checks which rows gained lat, lng and modified_at.
 */
#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "media/videogps.h"
#include "support/awaittask.h"
#include "support/mediafixtures.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gavrello;
using test::await;

namespace {

TEST(VideoGpsTest, Iso6709Positions)
{
    // Each case pairs an input with its expected parse: a missing trailing slash, text that is not
    // numeric or a single coordinate yields nothing, and whole degrees parse as well as decimals.
    const std::pair<const char*, std::optional<GeoPosition>> cases[] = {
        {"+45.4642+009.1900+120.000/", GeoPosition{45.4642, 9.19}}, // altitude ignored
        {"-33.8688+151.2093/", GeoPosition{-33.8688, 151.2093}},
        {"+40-074/", GeoPosition{40, -74}},                          // whole degrees
        {"+00.0000+000.0000/", std::nullopt},                        // (0, 0) is no position
        {"", std::nullopt},
        {"Milano", std::nullopt},
        {"+45.4642", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseIso6709(text), expected) << text;
}

TEST(VideoGpsTest, LocationTagOfFfprobeOutput)
{
    // When both keys are present, plain "location" wins over "location-eng", and the QuickTime
    // ISO6709 key is accepted too. A value that is not a string gives nullopt, while text that is
    // not JSON throws Error.
    EXPECT_EQ(videoLocationTag(R"({"format":{"tags":{"location-eng":"+1+2/","location":"+3+4/"}}})"), "+3+4/");
    EXPECT_EQ(videoLocationTag(R"({"format":{"tags":{"com.apple.quicktime.location.ISO6709":"+5+6/"}}})"), "+5+6/");
    EXPECT_EQ(videoLocationTag(R"({"format":{}})"), std::nullopt) << "no tags at all";
    EXPECT_EQ(videoLocationTag(R"({"format":{"tags":{"location":7}}})"), std::nullopt);
    EXPECT_THROW(videoLocationTag("not json"), Error);
}

class VideoGpsExtractionTest : public testing::Test {
protected:
    QTemporaryDir dir;
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    AppState state{platform.platform, prompts, nullptr, {dir.path(), GAVRELLO_THUMBWORKER}};

    // Inserts a video into mapped_files with both lat and lng set to lat. It then gives the video
    // either a phone copy (empty volumeId) or a local volume copy at path, inside one transaction
    // so that both writes land together.
    void addVideo(const QString& hash, const QString& path, const QString& volumeId, std::optional<double> lat = {})
    {
        await(state.db().transaction([=](SqlConnection& c) {
            queries::upsertMappedFile(c, {hash, hash + ".mp4", 1, 1, lat, lat, queries::kVideo, "pc"});
            if (volumeId.isEmpty()) {
                queries::upsertPhoneCopy(c, hash, "phone", path, "", 1);
                return;
            }
            queries::insertVolumeCopyByHash(c, hash, {volumeId, path, "v", queries::kStatusLocal, 1});
        }));
    }

    SqlRow row(const QString& hash)
    {
        // front() expects the row to exist, so only hashes this test has added may be asked for.
        return await(state.db().select("SELECT * FROM mapped_files WHERE hash = ?", {hash})).front();
    }
};

TEST_F(VideoGpsExtractionTest, VideosOnThePcGetThePositionTheirContainerRecords)
{
    const QString milano = dir.filePath("milano.mp4");
    test::makeVideo(milano, {"-metadata", "location=+45.4642+009.1900+120.000/"});
    const QString sydney = dir.filePath("sydney.mov");
    // -movflags use_metadata_tags lets the QuickTime ISO6709 key be written into the .mov, which
    // exercises the second tag form.
    test::makeVideo(sydney, {"-movflags", "use_metadata_tags", "-metadata",
                             "com.apple.quicktime.location.ISO6709=-33.8688+151.2093/"});
    const QString nowhere = dir.filePath("nowhere.mp4");
    test::makeVideo(nowhere, {"-metadata", "location=+00.0000+000.0000/"});
    const QString plain = dir.filePath("plain.mp4");
    test::makeVideo(plain);

    addVideo("milano", milano, "home");
    addVideo("sydney", sydney, "home");
    addVideo("nowhere", nowhere, "home");
    addVideo("plain", plain, "home");
    // This row reuses the Milano file, so only the lack of a volume copy can keep it unchanged.
    addVideo("phone", milano, {});               // only on the phone: not listed
    addVideo("placed", sydney, "home", 10.0);    // already has a position
    // No file is ever created at gone.mp4, so this row checks that an unreadable path leaves the
    // row alone.
    addVideo("gone", dir.filePath("gone.mp4"), "home");

    await(VideoGpsExtraction(state, state.mediaTools()).extractVideoGpsFromDisk());

    EXPECT_EQ(row("milano").real(u"lat"), 45.4642);
    EXPECT_EQ(row("milano").real(u"lng"), 9.19);
    // A written position also stamps modified_at, while the untouched rows below keep it NULL.
    EXPECT_TRUE(row("milano").integer(u"modified_at").has_value());
    EXPECT_EQ(row("sydney").real(u"lat"), -33.8688);
    EXPECT_EQ(row("sydney").real(u"lng"), 151.2093);
    for (const char* untouched : {"nowhere", "plain", "phone", "gone"}) {
        EXPECT_TRUE(row(untouched).isNull(u"lat")) << untouched;
        EXPECT_TRUE(row(untouched).isNull(u"modified_at")) << untouched;
    }
    // A row that already has a position is not overwritten, even though its Sydney file carries
    // one.
    EXPECT_EQ(row("placed").real(u"lat"), 10.0);
}

} // namespace
