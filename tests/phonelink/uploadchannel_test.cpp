/*
 * Drives the phone link's upload channel end to end through the PhoneLinkTest fixture, with a
 * simulated phone paired as "phone-1". Each test checks the answer body, the files that appear
 * under the test platform's standard folders, rows in mapped_files, file_copies and file_tags, the
 * upload batch counters in state, and log lines. Calls that wait on the phone's answer go through
 * besideLoop. Most requests are sent with both ways of ending them. A derived fixture shrinks the
 * transport limits to test the idle timeout and the per-request and in-flight caps.
 */
#include "phonelinkfixture.h"

#include "indexing/logcapture.h"
#include "platform/standardfolders.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;
using test::besideLoop;
using phonesim::Ending;
using phonesim::PhoneFile;
using phonesim::UploadAnswer;

namespace {

// The answer to an accepted whole-file upload; the tests below expect it even for files refused
// for their name or source.
constexpr auto kOk = R"({"status":"ok"})";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Deterministic bytes: byte i is seed plus (i * 7 % 251), since % binds tighter than +, wrapped
// into char. For seed 5, bytes 0, 1 and 40 are 5, 12 and 34, because 280 % 251 = 29. Equal size
// and equal seed give equal bytes.
std::string pattern(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 % 251);
    return bytes;
}

// Milliseconds since the epoch for 10:15 local time on the given day, used as the capture time a
// phone reports.
qint64 localMs(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(10, 15)).toMSecsSinceEpoch();
}

// Every file under the test's home, as paths relative to it.
QStringList filesUnder(const QString& home)
{
    QStringList files;
    // Hidden files are included so dot files are caught too; sorting makes the list independent of
    // directory order.
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(home).relativeFilePath(it.next());
    files.sort();
    return files;
}

std::string chunkAnswer(int index)
{
    // The acknowledgement of one chunk; for example, chunkAnswer(2) is {"status":"ok","chunk":2}.
    return R"({"status":"ok","chunk":)" + std::to_string(index) + "}";
}

class UploadChannelTest : public test::PhoneLinkTest {
protected:
    void SetUp() override
    {
        PhoneLinkTest::SetUp();
        // Every test starts with one paired phone, whose token is reused below to build right and
        // wrong credentials.
        credentials = pairPhone("phone-1");
        // The home folder is a scanned volume, as after the first start.
        execute("INSERT INTO volumes (id, label, type, root_path, scan_from) VALUES ('pc', 'PC', 'internal', '/', '"
                + home() + "')");
    }

    QString home() const { return platform.folders.home(); }
    QString pictures() const { return platform.folders.pictures(); }
    // Camera-roll uploads land in one folder per capture year under Pictures/DCIM/Camera.
    QString camera(int year) const { return pictures() + "/DCIM/Camera/" + QString::number(year); }

    // Seeds pattern with the name's length, so names of equal length and files of equal size share
    // their bytes. The default capture time falls in 2021, so camera uploads land in camera(2021).
    PhoneFile photo(const std::string& name, std::size_t size, long long createdAt = localMs(2021, 5, 14))
    {
        PhoneFile file;
        file.name = name;
        file.bytes = pattern(size, char(name.size()));
        file.createdAt = createdAt;
        return file;
    }

    UploadAnswer sendFile(const PhoneFile& file, Ending ending = Ending::CloseNotify)
    {
        return besideLoop([&] { return phone->sendFile(file, ending); });
    }
    std::vector<UploadAnswer> sendChunks(const PhoneFile& file, std::size_t chunkSize, std::vector<int> order = {})
    {
        return besideLoop([&] { return phone->sendChunks(file, chunkSize, order); });
    }

    // Every copy in the catalogue: name, device, path, folder, status, volume.
    QStringList copies()
    {
        // The expected strings rely on rows joining each row's columns with '|' and showing SQL
        // NULL as NULL.
        return rows("SELECT mf.name, fc.device_id, fc.path, fc.folder, fc.status, fc.volume_id "
                    "FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id ORDER BY fc.id");
    }

    phonesim::Credentials credentials;
};

TEST_F(UploadChannelTest, BothEndingsOfARequestGetTheAnswer)
{
    for (const Ending ending : {Ending::CloseNotify, Ending::TcpFin}) {
        // The same checks run for both endings, so the answer must not depend on how the phone
        // ends its request.
        EXPECT_EQ(upload({{"command", "ping"}}, ending).body, R"({"status":"pong"})");
        // Another first character: the token with one character changed.
        const std::string wrong = (credentials.token[0] == '0' ? "1" : "0") + credentials.token.substr(1);
        const UploadAnswer refused = upload({{"command", "ping"}, {"token", wrong}}, ending);
        EXPECT_EQ(refused.body, R"({"status":"error","error":"unauthorized"})");
        // No device id is "android", which no pairing hands out.
        EXPECT_EQ(besideLoop([&] {
                      return phone->uploadBytes(nlohmann::json{{"command", "ping"}, {"token", credentials.token}}.dump(),
                                                ending);
                  }).body,
                  R"({"status":"error","error":"unauthorized"})");
    }
}

TEST_F(UploadChannelTest, BrokenRequestsEndWithoutAnAnswer)
{
    test::LogCapture log;
    const nlohmann::json file = photo("a.jpg", 10).description();
    const std::string base = R"({"device_id":")" + credentials.deviceId + R"(","token":")" + credentials.token + R"(",)";
    // Each request has one defect, and the connection must end with no answer at all rather than
    // an error body. The chunk cases break the chunk rules in turn: a zero size, chunk_index 2
    // with total_chunks 2 (valid indices are 0 and 1), and eight Base64 characters that decode to
    // six bytes for a three-byte file.
    const std::vector<std::string> broken = {
        "",                                                   // nothing at all
        "not json",
        "[1,2]",                                              // not an object
        base + R"("command":"ping","x":"\xff\xfe"})",         // malformed UTF-8
        base + R"("command":"reboot"})",                      // no such command
        base + R"("command":"send_file","bytes":"AAAA"})",    // no "file"
        base + R"("command":"send_file","file":)" + file.dump() + "}", // no "bytes"
        base + R"("command":"send_file","bytes":"%%%%","file":)" + file.dump() + "}",
        base + R"("command":"send_file","bytes":"AAAA","file":{"id":"x","name":"a.jpg","mediaType":"photo",)"
               R"("created_at":1.5}})",
        base + R"("command":"send_file_chunk","bytes":"AAAA","chunk_index":0,"total_chunks":1,"file":{"name":"a.jpg",)"
               R"("mediaType":"photo","size":0}})",                        // a chunked upload needs its size
        base + R"("command":"send_file_chunk","bytes":"AAAA","chunk_index":2,"total_chunks":2,"file":{"name":"a.jpg",)"
               R"("mediaType":"photo","size":3}})",
        base + R"("command":"send_file_chunk","bytes":"AAAAAAAA","chunk_index":0,"total_chunks":1,)"
               R"("file":{"name":"a.jpg","mediaType":"photo","size":3}})",  // more bytes than the file has
        base + R"("command":"list_new_files"})",
    };
    for (const std::string& request : broken) {
        const UploadAnswer answer = besideLoop([&] { return phone->uploadBytes(request); });
        EXPECT_FALSE(answer.answered) << request << " → " << answer.body;
    }
    // containsStart leaves the rest of the JSON error line free to vary.
    EXPECT_TRUE(log.containsStart("Errore TCP: JSON non valido"));
    EXPECT_TRUE(log.contains("Errore TCP: Base64 non valido"));
    EXPECT_TRUE(log.contains("Comando ricevuto: reboot"));
    // No broken request may leave a catalogue row or a file behind, and the last line shows the
    // channel still serves a good request afterwards.
    EXPECT_EQ(select("SELECT * FROM mapped_files").size(), 0u);
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/a.jpg"));
    EXPECT_EQ(upload({{"command", "ping"}}).body, R"({"status":"pong"})");
}

TEST_F(UploadChannelTest, AFileIsStoredRecordedAndCounted)
{
    test::LogCapture log;
    // Announces a batch of two files; state counts received files against it and stops receiving
    // when the count is reached.
    state.openUploadBatch(2);
    const int filesBefore = state.fileCount();
    PhoneFile shot = photo("IMG_20210514.jpg", 5000);
    shot.lat = 45.5;
    shot.lng = 9.25;
    // Some megabytes: more than the channel's first receive buffer, and than a huge page.
    PhoneFile movie = photo("clip.mp4", 5 * 1024 * 1024 + 3, 0);
    movie.mediaType = "video";
    movie.folder = "Movies";
    // isVideoRoot is what sends the movie to Videos with its Movies folder rather than to
    // Pictures.
    movie.isVideoRoot = true;

    EXPECT_EQ(sendFile(shot, Ending::CloseNotify).body, kOk);
    EXPECT_EQ(state.receivedCount(), 1);
    // One of the two announced files is in, so the batch is still open.
    EXPECT_TRUE(state.isReceiving());
    EXPECT_EQ(sendFile(movie, Ending::TcpFin).body, kOk);
    EXPECT_FALSE(state.isReceiving()); // both announced files are in
    EXPECT_EQ(state.fileCount(), filesBefore + 2);

    const QString shotPath = camera(2021) + "/IMG_20210514.jpg";
    const QString moviePath = platform.folders.videos() + "/Movies/clip.mp4";
    EXPECT_EQ(readFile(shotPath), QByteArray::fromStdString(shot.bytes));
    EXPECT_EQ(readFile(moviePath), QByteArray::fromStdString(movie.bytes));
    // The written file's modification time is set to the phone's capture time.
    EXPECT_EQ(QFileInfo(shotPath).lastModified().toMSecsSinceEpoch(), shot.createdAt);

    const QStringList mapped = rows("SELECT hash, name, size, media_type, owner_device_id, created_at, lat, lng "
                                    "FROM mapped_files ORDER BY id");
    // 5242883 below is 5 * 1024 * 1024 + 3, the movie's size.
    ASSERT_EQ(mapped.size(), 2);
    EXPECT_EQ(mapped[0], QString("%1|IMG_20210514.jpg|5000|photo|phone-1|%2|45.5|9.25")
                             .arg(QString::fromStdString(shot.id()))
                             .arg(shot.createdAt));
    // Without a capture time the file is dated when it arrived.
    EXPECT_TRUE(mapped[1].startsWith(QString::fromStdString(movie.id()) + "|clip.mp4|5242883|video|phone-1|"));
    // The movie carries no location, so lat and lng are NULL; its created_at lies between the two
    // checked parts and is not pinned.
    EXPECT_TRUE(mapped[1].endsWith("|NULL|NULL"));
    // Each upload gives two copies. One is on the pc volume with its path and folder: the year
    // folder 2021, or Movies. The other belongs to the phone itself, with no path and no volume.
    EXPECT_EQ(copies(), QStringList({"IMG_20210514.jpg|pc|" + shotPath + "|2021|local|pc",
                                     "IMG_20210514.jpg|phone-1|||local|NULL",
                                     "clip.mp4|pc|" + moviePath + "|Movies|local|pc", "clip.mp4|phone-1|||local|NULL"}));
    EXPECT_TRUE(log.containsStart("Buffer ricevuto: "));
    EXPECT_TRUE(log.contains("Comando ricevuto: send_file"));
    EXPECT_TRUE(log.contains(QString("Salvo file: %1 (5000 bytes)").arg(shotPath)));
    EXPECT_TRUE(log.contains("File salvato!"));
    // The log shows only the first eight characters of the hash.
    EXPECT_TRUE(log.contains("Inserito: IMG_20210514.jpg hash=" + QString::fromStdString(shot.id()).left(8)));
}

TEST_F(UploadChannelTest, AFileTheCatalogueKnowsByNameAndSizeTakesThePhonesHash)
{
    test::LogCapture log;
    // A row with the same name and size as the upload, but with a hash of the PC's own, and a tag
    // attached to that hash.
    execute("INSERT INTO mapped_files (id, hash, name, size, media_type) VALUES (7, 'pc-hash', 'IMG_1.jpg', 400, 'photo')");
    execute("INSERT INTO file_tags (file_id, tag) VALUES ('pc-hash', 'mare')");
    state.openUploadBatch(1);
    PhoneFile known = photo("IMG_1.jpg", 400);
    known.lat = 41.9;
    known.lng = 12.5;

    EXPECT_EQ(sendFile(known).body, kOk);
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/IMG_1.jpg")); // nothing written
    // The row keeps its id 7 but takes the phone's hash and location, and the tag follows the hash
    // to the new key.
    EXPECT_EQ(rows("SELECT id, hash, lat, lng FROM mapped_files"),
              QStringList("7|" + QString::fromStdString(known.id()) + "|41.9|12.5"));
    EXPECT_EQ(rows("SELECT file_id, tag FROM file_tags"), QStringList(QString::fromStdString(known.id()) + "|mare"));
    EXPECT_FALSE(state.isReceiving()); // still counted
    EXPECT_TRUE(log.contains("File già presente (hash aggiornato): IMG_1.jpg hash=" +
                             QString::fromStdString(known.id()).left(8)));

    // Two namesakes of that size: the phone's file cannot be told apart; nothing is stored.
    execute("INSERT INTO mapped_files (hash, name, size, media_type) VALUES ('h2', 'IMG_2.jpg', 10, 'photo'), "
            "('h3', 'IMG_2.jpg', 10, 'photo')");
    // The answer is still ok; the ambiguity shows only as a database error in the log.
    EXPECT_EQ(sendFile(photo("IMG_2.jpg", 10)).body, kOk);
    EXPECT_TRUE(log.containsStart("Errore DB: "));
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/IMG_2.jpg"));
}

TEST_F(UploadChannelTest, ChunksArriveInAnyOrderOnSeparateConnections)
{
    test::LogCapture log;
    state.openUploadBatch(1);
    const PhoneFile video = [&] {
        PhoneFile file = photo("VID_20210601.mp4", 2500);
        file.mediaType = "video";
        file.lat = 40.0;
        file.lng = -3.5;
        return file;
    }();
    const QString target = camera(2021) + "/VID_20210601.mp4";

    // Chunk 1 first: it makes the temporary file, at its full length.
    EXPECT_EQ(sendChunks(video, 1000, {1}).at(0).body, chunkAnswer(1));
    // The temporary file is the target plus ".tmp" and already holds all 2500 bytes after one
    // 1000-byte chunk.
    EXPECT_EQ(QFileInfo(target + ".tmp").size(), 2500);
    EXPECT_EQ(sendChunks(video, 1000, {0}).at(0).body, chunkAnswer(0));
    // Two of three chunks are in, and the target name is not taken yet.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(state.isReceiving()); // only the last chunk counts
    EXPECT_EQ(sendChunks(video, 1000, {2}).at(0).body, chunkAnswer(2));

    EXPECT_EQ(readFile(target), QByteArray::fromStdString(video.bytes));
    // Completion leaves no temporary file behind.
    EXPECT_FALSE(QFileInfo::exists(target + ".tmp"));
    EXPECT_FALSE(state.isReceiving());
    EXPECT_EQ(rows("SELECT hash, name, size, media_type, lat, lng FROM mapped_files"),
              QStringList(QString::fromStdString(video.id()) + "|VID_20210601.mp4|2500|video|40|-3.5"));
    EXPECT_EQ(copies(), QStringList({"VID_20210601.mp4|pc|" + target + "|2021|local|pc",
                                     "VID_20210601.mp4|phone-1|||local|NULL"}));
    // Chunk 1 of an upload with indices 0 to 2 is logged as 1/2.
    EXPECT_TRUE(log.contains("Chunk 1/2: VID_20210601.mp4"));
    EXPECT_TRUE(log.contains("Completato: VID_20210601.mp4"));

    // The same file again: chunk 0 finds it in the catalogue, every chunk is acknowledged and
    // dropped, and the id is forgotten with the last one.
    EXPECT_EQ(sendChunks(video, 1000)[2].body, chunkAnswer(2));
    EXPECT_TRUE(log.contains("Chunk skip (già presente): VID_20210601.mp4"));
    EXPECT_TRUE(link->uploadChannel().receiver().skippedChunkIds().isEmpty());
    // Only the two copies from the first upload remain; the repeat added none.
    EXPECT_EQ(select("SELECT * FROM file_copies").size(), 2u);
}

TEST_F(UploadChannelTest, ASkippedUploadWithoutHashLeavesTheOthersWithoutHashAlone)
{
    // A catalogue row that matches known by name and size, under a hash the PC made.
    execute("INSERT INTO mapped_files (hash, name, size, media_type) VALUES ('pc-hash', 'IMG_8.jpg', 2000, 'photo')");
    const PhoneFile known = photo("IMG_8.jpg", 2000);
    // Both names have nine characters and both sizes are 2000, so pattern gives known and fresh
    // identical bytes; only the name tells them apart.
    const PhoneFile fresh = photo("IMG_9.jpg", 2000);
    // Builds the chunk request as the phone would, then removes the file id, so the channel cannot
    // key these chunks by the phone's hash.
    const auto withoutHash = [&](const PhoneFile& file, int index) {
        nlohmann::json request = phone->chunkRequest(file, 1000, index);
        request["file"].erase("id");
        return upload(request);
    };
    // The known file's first chunk is skipped, and its last one never comes: the phone gave up.
    EXPECT_EQ(withoutHash(known, 0).body, chunkAnswer(0));
    // Another upload without a hash is stored all the same, under the hash of its bytes.
    EXPECT_EQ(withoutHash(fresh, 0).body, chunkAnswer(0));
    EXPECT_EQ(withoutHash(fresh, 1).body, chunkAnswer(1));
    EXPECT_EQ(readFile(camera(2021) + "/IMG_9.jpg"), QByteArray::fromStdString(fresh.bytes));
    EXPECT_EQ(rows("SELECT hash, name FROM mapped_files ORDER BY id"),
              QStringList({"pc-hash|IMG_8.jpg", QString::fromStdString(fresh.id()) + "|IMG_9.jpg"}));
    // The abandoned upload of known left no temporary file.
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/IMG_8.jpg.tmp"));
}

TEST_F(UploadChannelTest, ChatMediaIsAcknowledgedAndNeverStored)
{
    test::LogCapture log;
    // Three files are announced, but only the two whole uploads below count; the skipped chunked
    // one does not.
    state.openUploadBatch(3);
    PhoneFile chat = photo("IMG-20230514-WA0001.jpg", 300);
    // The photo is refused even though its folder is Camera.
    chat.folder = "Camera";
    PhoneFile voice = photo("note.opus", 300);
    voice.mediaType = "audio";
    voice.folder = "WhatsApp Voice Notes";

    EXPECT_EQ(sendFile(chat).body, kOk);
    EXPECT_EQ(sendFile(voice).body, kOk);
    EXPECT_EQ(state.receivedCount(), 2); // refused files count
    EXPECT_TRUE(log.contains("GAVRELLO PC: rifiuto file da app esterna: IMG-20230514-WA0001.jpg (Camera)"));

    PhoneFile video = photo("VID-20230514-WA0002.mp4", 2500);
    video.mediaType = "video";
    // A later chunk first: refused all the same, nothing written.
    EXPECT_EQ(sendChunks(video, 1000, {1}).at(0).body, chunkAnswer(1));
    EXPECT_EQ(sendChunks(video, 1000, {0}).at(0).body, chunkAnswer(0));
    // A refused chunked upload is remembered by its id until its last chunk arrives, and then
    // forgotten.
    EXPECT_TRUE(link->uploadChannel().receiver().skippedChunkIds().contains(QString::fromStdString(video.id())));
    EXPECT_EQ(sendChunks(video, 1000, {2}).at(0).body, chunkAnswer(2));
    EXPECT_TRUE(link->uploadChannel().receiver().skippedChunkIds().isEmpty());
    EXPECT_TRUE(log.contains("GAVRELLO PC: rifiuto chunk da app esterna: VID-20230514-WA0002.mp4 (Camera)"));
    EXPECT_EQ(state.receivedCount(), 2); // a skipped chunked upload does not count
    EXPECT_EQ(select("SELECT * FROM mapped_files").size(), 0u);
    // Nothing at all was written under Pictures, not even a temporary file.
    EXPECT_EQ(filesUnder(pictures()), QStringList());
}

TEST_F(UploadChannelTest, NamesThatLeadOutsideTheStandardFoldersAreRefused)
{
    test::LogCapture log;
    // The catalogue and the link's own files are left out: the link may write them meanwhile.
    const auto filesOutsideTheLink = [&] {
        QStringList files = filesUnder(home());
        files.removeIf([](const QString& path) { return path.startsWith("Documents/gavrello/"); });
        return files;
    };
    const QStringList before = filesOutsideTheLink();
    struct Case {
        std::string name;
        std::string folder;
    };
    // Each case puts into the name or the folder one of these: a path separator, a parent
    // reference, an absolute path, a drive prefix, an empty name or a control character.
    const Case cases[] = {{"../../escape.jpg", "Camera"}, {"/tmp/escape.jpg", "Camera"}, {"..", "Camera"},
                          {"", "Camera"},                {"C:escape.jpg", ""},         {"a\\..\\b.jpg", ""},
                          {"line\nbreak.jpg", "Camera"}, {"ok.jpg", "../../.config"},  {"ok.jpg", "/etc"}};
    for (const Case& c : cases) {
        PhoneFile file = photo(c.name, 100);
        file.folder = c.folder;
        // Both the whole-file path and the chunked path must refuse the file while still
        // acknowledging it. 100 bytes in 60-byte chunks make chunks 0 and 1.
        EXPECT_EQ(sendFile(file).body, kOk) << c.name;
        EXPECT_EQ(sendChunks(file, 60)[1].body, chunkAnswer(1)) << c.name;
    }
    EXPECT_TRUE(link->uploadChannel().receiver().skippedChunkIds().isEmpty());
    EXPECT_EQ(filesOutsideTheLink(), before); // nothing appeared anywhere in the home
    // Checked separately, because /tmp lies outside the home that filesOutsideTheLink covers.
    EXPECT_FALSE(QFileInfo::exists("/tmp/escape.jpg"));
    EXPECT_EQ(select("SELECT * FROM mapped_files").size(), 0u);
    EXPECT_TRUE(log.contains("GAVRELLO PC: rifiuto file con nome o cartella non validi: ../../escape.jpg (Camera)"));
    // The logged name shows the newline as '?'.
    EXPECT_TRUE(log.contains("GAVRELLO PC: rifiuto file con nome o cartella non validi: line?break.jpg (Camera)"));
}

TEST_F(UploadChannelTest, AnotherFileAtTheTargetIsKeptAndTheUploadTakesAFreeName)
{
    const QString target = camera(2021) + "/IMG_5.jpg";
    // Both the plain name and its first numbered name are taken by unrelated files.
    writeFile(target, "the user's own photo");
    writeFile(camera(2021) + "/IMG_5 (1).jpg", "another one");
    PhoneFile whole = photo("IMG_5.jpg", 700);
    EXPECT_EQ(sendFile(whole).body, kOk);
    EXPECT_EQ(readFile(target), "the user's own photo");
    EXPECT_EQ(readFile(camera(2021) + "/IMG_5 (1).jpg"), "another one");
    // The upload takes the first free numbered name, (2), and leaves both existing files
    // untouched.
    EXPECT_EQ(readFile(camera(2021) + "/IMG_5 (2).jpg"), QByteArray::fromStdString(whole.bytes));

    PhoneFile chunked = photo("IMG_5.jpg", 2100);
    EXPECT_EQ(sendChunks(chunked, 1000)[2].body, chunkAnswer(2));
    // The chunked upload, a different file of 2100 bytes, goes on to (3).
    EXPECT_EQ(readFile(camera(2021) + "/IMG_5 (3).jpg"), QByteArray::fromStdString(chunked.bytes));
    EXPECT_EQ(readFile(target), "the user's own photo");

    // The catalogue records where each upload really went.
    EXPECT_EQ(rows("SELECT fc.path FROM file_copies fc WHERE fc.volume_id = 'pc' ORDER BY fc.id"),
              QStringList({camera(2021) + "/IMG_5 (2).jpg", camera(2021) + "/IMG_5 (3).jpg"}));

    // The same content already at the target (an upload the catalogue lost): no second copy.
    const PhoneFile again = photo("IMG_6.jpg", 900);
    // The file at the target has the same bytes as again.
    writeFile(camera(2021) + "/IMG_6.jpg", QByteArray::fromStdString(again.bytes));
    EXPECT_EQ(sendFile(again).body, kOk);
    // No numbered copy is made, and the catalogue points at the file already there.
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/IMG_6 (1).jpg"));
    EXPECT_EQ(rows("SELECT fc.path FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                   "WHERE mf.name = 'IMG_6.jpg' AND fc.volume_id = 'pc'"),
              QStringList(camera(2021) + "/IMG_6.jpg"));
    // No temporary file is left behind.
    QStringList leftovers = filesUnder(camera(2021));
    leftovers.removeIf([](const QString& name) { return !name.endsWith(".tmp"); });
    EXPECT_EQ(leftovers, QStringList());
}

TEST_F(UploadChannelTest, TheListingsCompareByIdentityHash)
{
    // bk is a backup volume. h1 has two copies on it, and h2 has only a local copy on pc.
    execute("INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES ('bk', 'Backup', 'removable', '/b', 1)");
    execute("INSERT INTO mapped_files (id, hash, name, media_type) VALUES (1, 'h1', 'a', 'photo'), (2, 'h2', 'b', 'photo')");
    execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) VALUES "
            "(1, 'bk', '/b/a', 'b', 'ok', 'bk', 1), (1, 'bk', '/b/x/a', 'x', 'ok', 'bk', 1), "
            "(2, 'pc', '/h/b', 'h', 'local', 'pc', 1)");
    const nlohmann::json files = nlohmann::json::array({{{"id", "h9"}}, {{"id", "h1"}}, {{"id", "h8"}}, {{"id", "h9"}}});
    // needed keeps the phone's order and its duplicates, dropping only the id the catalogue knows:
    // h9, h8, h9.
    EXPECT_EQ(upload({{"command", "list_new_files"}, {"files", files}}).body, R"({"needed":["h9","h8","h9"]})");
    // Only h1 has a copy on a backup volume, and it is listed once although it has two such
    // copies.
    EXPECT_EQ(upload({{"command", "list_synced_files"}}, Ending::TcpFin).body, R"({"synced":["h1"]})");
}

// Short limits: a silent phone and an oversized request are cut off within the test.
class UploadLimitsTest : public UploadChannelTest {
protected:
    // idleTimeout 1s matches the 1000 ms in the timeout log line, and 64 KiB is the 65536 bytes in
    // the refusal message.
    transport::Limits limits() const override
    {
        transport::Limits limits;
        limits.idleTimeout = 1s;
        limits.maxUploadBytes = 64 * 1024;
        limits.maxUploadBytesInFlight = 160 * 1024;
        return limits;
    }
};

TEST_F(UploadLimitsTest, ASilentPhoneIsDroppedWithoutAnAnswer)
{
    test::LogCapture log;
    const PhoneFile file = photo("IMG_7.jpg", 100);
    const auto started = std::chrono::steady_clock::now();
    // KeepOpen never ends the request, so only the idle timeout can close the connection.
    const UploadAnswer answer = besideLoop([&] { return phone->sendFile(file, Ending::KeepOpen); });
    EXPECT_FALSE(answer.answered);
    // Well above the 1 s timeout, yet short enough to fail if no timeout is applied.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // The phone sees the hang-up first; the link's own bookkeeping follows on its loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains("Errore TCP: nessun dato ricevuto per 1000 ms"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return link->openConnections() == 0; }, 5000));
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/IMG_7.jpg"));
    EXPECT_EQ(upload({{"command", "ping"}}).body, R"({"status":"pong"})");
}

TEST_F(UploadLimitsTest, ARequestAboveTheCapIsRefusedBeforeItIsRead)
{
    test::LogCapture log;
    const UploadAnswer answer = besideLoop([&] {
        try {
            // 1 << 20 is 1048576 bytes, sixteen times the 65536-byte cap.
            return phone->sendFile(photo("big.jpg", 1 << 20));
        } catch (const std::exception&) {
            return UploadAnswer{}; // the PC hung up while the phone was still sending
        }
    });
    EXPECT_FALSE(answer.answered);
    EXPECT_TRUE(log.contains("Errore TCP: richiesta oltre 65536 byte: i file grandi vanno inviati a blocchi"));
    EXPECT_FALSE(QFileInfo::exists(camera(2021) + "/big.jpg"));
    // Chunks within the cap carry the same file; together they are more than may be in flight
    // at once, so each connection gives its share back when it ends.
    const PhoneFile big = photo("big.jpg", 100 * 1024);
    // 100 KiB in 32 KiB chunks makes four chunks of 32, 32, 32 and 4 KiB, so the last answer is
    // for index 3.
    EXPECT_EQ(besideLoop([&] { return phone->sendChunks(big, 32 * 1024); }).back().body, chunkAnswer(3));
    EXPECT_EQ(readFile(camera(2021) + "/big.jpg"), QByteArray::fromStdString(big.bytes));
}

} // namespace
