// A whole sync as the phone plays it: which files are needed, the uploads (whole and in
// chunks out of order, both ways of ending a request), the last merge, and the catalogue a
// person would expect afterwards.

#include "phonelinkfixture.h"

#include "app/detachedtask.h"
#include "map/photopin.h"
#include "map/pinsservice.h"
#include "platform/standardfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace gavrello;
using namespace std::chrono_literals;
using test::besideLoop;
using phonesim::Ending;
using phonesim::PhoneFile;
using Json = nlohmann::ordered_json;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PhoneFile phoneFile(const std::string& name, std::size_t size, const std::string& mediaType, const std::string& folder,
                    const std::string& path)
{
    PhoneFile file;
    file.name = name;
    file.bytes = std::string(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        file.bytes[i] = char((i * 31 + name.size()) % 256);
    file.mediaType = mediaType;
    file.folder = folder;
    file.path = path;
    file.createdAt = QDateTime(QDate(2022, 8, 3), QTime(18, 30)).toMSecsSinceEpoch();
    return file;
}

class PhoneSyncTest : public test::PhoneLinkTest {};

TEST_F(PhoneSyncTest, APhoneSyncLeavesTheCatalogueAPersonWouldExpect)
{
    // The PC: its home is scanned; a report is already there, and a photo with a backup.
    const QString home = platform.folders.home();
    const QString pictures = platform.folders.pictures();
    execute("INSERT INTO volumes (id, label, type, root_path, scan_from, is_backup) VALUES "
            "('pc', 'PC', 'internal', '/', '" + home + "', 0), ('bk', 'Backup', 'removable', '/media/bk', NULL, 1)");
    PhoneFile report = phoneFile("report.pdf", 3000, "document", "Download", "/storage/emulated/0/Download/report.pdf");
    const QString reportPath = platform.folders.documents() + "/report.pdf";
    execute(QString("INSERT INTO mapped_files (id, hash, name, size, media_type, owner_device_id) VALUES "
                    "(1, '%1', 'report.pdf', 3000, 'document', 'pc-host'), "
                    "(2, 'pcphoto', 'old.jpg', 10, 'photo', 'pc-host')")
                .arg(QString::fromStdString(report.id())));
    execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) VALUES "
            "(1, 'pc', '" + reportPath + "', 'Documents', 'local', 'pc', 100), "
            "(2, 'pc', '" + pictures + "/old.jpg', 'Pictures', 'local', 'pc', 100), "
            "(2, 'bk', '/media/bk/old.jpg', 'bk', 'ok', 'bk', 100)");

    // The phone: a camera photo with a position, a video from its Movies folder, a chat image
    // and the report.
    PhoneFile photo = phoneFile("IMG_20220803_183000.jpg", 4000, "photo", "Camera",
                                "/storage/emulated/0/DCIM/Camera/IMG_20220803_183000.jpg");
    photo.lat = 43.77;
    photo.lng = 11.25;
    const PhoneFile video = phoneFile("trip.mp4", 250 * 1024, "video", "Movies", "/storage/emulated/0/Movies/trip.mp4");
    PhoneFile videoRoot = video;
    videoRoot.isVideoRoot = true;
    const PhoneFile chat = phoneFile("IMG-20220803-WA0007.jpg", 900, "photo", "WhatsApp Images",
                                     "/storage/emulated/0/WhatsApp/Media/WhatsApp Images/IMG-20220803-WA0007.jpg");
    const phonesim::Credentials credentials = pairPhone("phone-1");

    // 1. What does the PC lack? Everything but the report (known by name and size).
    Json needed = Json::object();
    for (const PhoneFile* file : std::initializer_list<const PhoneFile*>{&photo, &video, &chat, &report})
        needed["files"].push_back(Json{{"id", file->id()}, {"name", file->name}, {"size", file->bytes.size()}});
    const auto neededAnswer = post("/needed", needed.dump());
    EXPECT_EQ(Json::parse(neededAnswer.body)["needed"], Json({photo.id(), video.id(), chat.id()}));
    EXPECT_EQ(state.counterText(), "📱 0/3 ricevuti");

    // 2. The uploads: the photo whole, the chat image (refused), the video in 100 KiB chunks
    //    whose middle one comes first, with both ways of ending a request.
    EXPECT_EQ(besideLoop([&] { return phone->sendFile(photo, Ending::CloseNotify); }).body, R"({"status":"ok"})");
    EXPECT_EQ(besideLoop([&] { return phone->sendFile(chat, Ending::TcpFin); }).body, R"({"status":"ok"})");
    EXPECT_EQ(state.counterText(), "📱 2/3 ricevuti");
    const auto chunkAnswers = besideLoop([&] { return phone->sendChunks(videoRoot, 100 * 1024, {1, 0}, Ending::TcpFin); });
    EXPECT_EQ(chunkAnswers[1].body, R"({"status":"ok","chunk":0})");
    EXPECT_EQ(besideLoop([&] { return phone->sendChunks(videoRoot, 100 * 1024, {2}); }).at(0).body,
              R"({"status":"ok","chunk":2})");
    EXPECT_FALSE(state.isReceiving());

    const QString photoPath = pictures + "/DCIM/Camera/2022/IMG_20220803_183000.jpg";
    const QString videoPath = platform.folders.videos() + "/Movies/trip.mp4";
    EXPECT_EQ(readFile(photoPath), QByteArray::fromStdString(photo.bytes));
    EXPECT_EQ(readFile(videoPath), QByteArray::fromStdString(video.bytes));
    EXPECT_FALSE(QFileInfo::exists(pictures + "/WhatsApp Images"));

    // 3. The last merge: the phone's whole catalogue, a tag, the time of its last sync.
    Json merge = Json::object();
    merge["device_id"] = credentials.deviceId;
    for (const PhoneFile* file : std::initializer_list<const PhoneFile*>{&photo, &video, &chat, &report})
        merge["files"].push_back(Json(file->mergeEntry()));
    merge["tags"].push_back({{"file_id", photo.id()}, {"tag", "Firenze"}});
    merge["last_sync_ts"] = 0;
    const auto answer = besideLoop([&] { return phone->merge(merge); });
    ASSERT_EQ(answer.status, 200) << answer.body;
    const qint64 syncedBy = QDateTime::currentMSecsSinceEpoch();
    drainDetachedTasks(5s); // the pins follow the catalogue

    const Json json = Json::parse(answer.body);
    std::map<std::string, Json> pcFiles;
    for (const Json& file : json["pc_files"])
        pcFiles[file["id"]] = file;
    EXPECT_EQ(pcFiles.size(), 4u); // photo, video, report, the PC's own photo; never the chat image
    EXPECT_FALSE(pcFiles.count(chat.id()));
    const Json& photoEntry = pcFiles.at(photo.id());
    EXPECT_EQ(photoEntry["path"], photoPath.toStdString());
    EXPECT_EQ(photoEntry["folder"], "2022");
    EXPECT_EQ(photoEntry["status"], "local");
    EXPECT_EQ(photoEntry["copies"], 2); // the PC and the phone
    EXPECT_EQ(photoEntry["file_copies"].size(), 3u); // the upload's phone copy and the merge's, with its path
    EXPECT_EQ(pcFiles.at("pcphoto")["status"], "ok"); // its latest PC copy is the backup's
    EXPECT_EQ(json["pc_tags"], Json::parse(R"([{"file_id":")" + photo.id() + R"(","tag":"Firenze"}])"));
    EXPECT_EQ(json["safe_ids"], Json::parse(R"(["pcphoto"])"));
    EXPECT_EQ(json["pending_deletions"], Json::array());

    // The catalogue, row by row.
    const QStringList mapped = rows("SELECT hash, name, size, media_type, owner_device_id, created_at, lat, lng "
                                    "FROM mapped_files ORDER BY id");
    const QString created = QString::number(photo.createdAt);
    // The report takes the phone's capture time: the catalogue had none.
    EXPECT_EQ(mapped, QStringList({QString::fromStdString(report.id()) + "|report.pdf|3000|document|pc-host|" + created
                                       + "|NULL|NULL",
                                   "pcphoto|old.jpg|10|photo|pc-host|NULL|NULL|NULL",
                                   QString::fromStdString(photo.id()) + "|IMG_20220803_183000.jpg|4000|photo|phone-1|"
                                       + created + "|43.77|11.25",
                                   QString::fromStdString(video.id()) + "|trip.mp4|256000|video|phone-1|" + created
                                       + "|NULL|NULL"}));
    const QStringList copies = rows("SELECT mf.name, fc.device_id, fc.path, fc.folder, fc.status, fc.volume_id "
                                    "FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                                    "ORDER BY mf.id, fc.id");
    EXPECT_EQ(copies, QStringList({
                          "report.pdf|pc|" + reportPath + "|Documents|local|pc",
                          "report.pdf|phone-1|/storage/emulated/0/Download/report.pdf|Download|local|NULL",
                          "old.jpg|pc|" + pictures + "/old.jpg|Pictures|local|pc",
                          "old.jpg|bk|/media/bk/old.jpg|bk|ok|bk",
                          "IMG_20220803_183000.jpg|pc|" + photoPath + "|2022|local|pc",
                          "IMG_20220803_183000.jpg|phone-1|||local|NULL",
                          "IMG_20220803_183000.jpg|phone-1|/storage/emulated/0/DCIM/Camera/IMG_20220803_183000.jpg|"
                          "Camera|local|NULL",
                          "trip.mp4|pc|" + videoPath + "|Movies|local|pc",
                          "trip.mp4|phone-1|||local|NULL",
                          "trip.mp4|phone-1|/storage/emulated/0/Movies/trip.mp4|Movies|local|NULL",
                      }));
    // The geotagged photo is a pin: one copy on the PC and one on the phone, no backup.
    const auto pin = std::find_if(state.pins().mapPins().begin(), state.pins().mapPins().end(),
                                  [&](const PhotoPin& p) { return p.hash == QString::fromStdString(photo.id()); });
    ASSERT_NE(pin, state.pins().mapPins().end());
    EXPECT_EQ(pin->copies, 2);
    EXPECT_FALSE(pin->isSafe);

    // The next cycle asks only for what changed since: nothing has.
    Json next = Json::object();
    next["device_id"] = credentials.deviceId;
    next["files"] = Json::array();
    next["last_sync_ts"] = syncedBy;
    EXPECT_EQ(Json::parse(besideLoop([&] { return phone->merge(next); }).body)["pc_files"], Json::array());
}

} // namespace
