/*
 * Drives the phone link's media routes (/image, /download, /thumbnail and /thumbnails_batch) end
 * to end through PhoneLinkTest, which pairs a simulated phone and talks to the server over TLS or
 * through the loopback server. Each test seeds mapped_files rows and file_copies on the home
 * volume, the backup volume or the phone, then writes or generates the files. It checks status,
 * body, content type and caching headers, and reads log lines through LogCapture. Helpers read and
 * write files, decode answers and reproduce the expected quality-90 JPEG, so a re-encoded answer
 * can be compared byte for byte.
 */
#include "phonelinkfixture.h"

#include "indexing/logcapture.h"
#include "media/thumbcache.h"
#include "phonelink/thumbnailbatch.h"
#include "support/mediafixtures.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace gavrello;
using test::await;
using test::besideLoop;
using phonesim::Answer;
using phonesim::PhoneSimulator;

namespace {

// The content type every plain-text answer from these routes must carry.
constexpr auto kText = "text/plain; charset=utf-8";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty, so a comparison against expected bytes fails
    // instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Parent folders are created first, since tests write into Pictures and into cache subfolders
    // that may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An ASSERT inside a void helper ends only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QImage decoded(const std::string& bytes)
{
    // Qt detects the format from the bytes; a null image means the answer was not a decodable
    // picture.
    return QImage::fromData(QByteArray::fromStdString(bytes));
}

// What an encoder at quality 90 makes of the picture in `path`.
std::string jpegAt90(const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The /image test compares bodies byte for byte with this output, so the quality set here has
    // to agree with the answer's.
    writer.setQuality(90);
    writer.write(QImage(path));
    return bytes.toStdString();
}

std::string enc(const QString& text)
{
    // Hashes and absolute paths go into the request target as query values, so they are
    // percent-encoded first.
    return PhoneSimulator::percentEncode(text.toStdString());
}

// The media routes over real TLS, with a paired phone, the real thumbnail worker and ffmpeg.
// The catalogue holds a volume for the home folder and a backup volume outside it.
class MediaRoutesTest : public test::PhoneLinkTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and pairing then lets later requests pass the link's
        // authentication.
        PhoneLinkTest::SetUp();
        pairPhone();
        // Volume pc is rooted at the platform's home folder and bk at the temporary backup folder,
        // flagged is_backup; addCopy picks each copy's status by which volume it is on.
        execute(QStringLiteral("INSERT INTO volumes (id, label, type, root_path, is_backup) VALUES "
                               "('pc', 'PC', 'internal', '%1', 0), ('bk', 'Backup', 'removable', '%2', 1)")
                    .arg(home(), backup.path()));
    }

    QString home() const { return platform.homePath(); }
    QString inHome(const QString& name) const { return home() + "/Pictures/" + name; }
    QString onBackup(const QString& name) const { return backup.filePath(name); }

    void addContent(const QString& hash, const QString& name, const QString& mediaType)
    {
        // Only hash, name and media_type vary: the name feeds the download filename and the media
        // type decides whether a thumbnail is made.
        await(state.db().execute("INSERT INTO mapped_files (hash, name, size, media_type) VALUES (?, ?, 1, ?)",
                                 {hash, name, mediaType}));
    }
    // A copy on the PC volume, on the backup volume, or (no volume) on the phone.
    void addCopy(const QString& hash, const QString& path, const QString& volume)
    {
        // An empty volume means a phone copy, with device phone-1 and a NULL volume_id; backup
        // copies get status ok and PC copies local.
        const bool onPhone = volume.isEmpty();
        // INSERT ... SELECT resolves mapped_file_id from the hash, so a hash that is not
        // catalogued inserts nothing.
        await(state.db().execute(
            "INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
            "SELECT id, ?, ?, 'f', ?, ?, 1 FROM mapped_files WHERE hash = ?",
            {onPhone ? QStringLiteral("phone-1") : volume, path, volume == "bk" ? QStringLiteral("ok") : QStringLiteral("local"),
             onPhone ? SqlValue() : SqlValue(volume), hash}));
    }

    // The optional is dereferenced, so only ids the cache accepts as names may be passed.
    QString cachePath(const QString& hash) { return *state.thumbCache().pathFor(hash); }

    Answer thumbnail(const QString& hash, const QString& path = {})
    {
        // The path parameter is sent only when one is given, because an empty value would still be
        // a present query key.
        return get("/thumbnail?id=" + enc(hash) + (path.isEmpty() ? "" : "&path=" + enc(path)));
    }

    QTemporaryDir backup;
};

// Every refusal here is a fixed plain-text message; what labels the failing case.
void expectText(const Answer& answer, int status, const std::string& text, const std::string& what = {})
{
    EXPECT_EQ(answer.status, status) << what;
    EXPECT_EQ(answer.body, text) << what;
    EXPECT_EQ(answer.contentType, kText) << what;
}

// Pictures that were made or re-encoded go out as JPEG, and the phone may cache them for a day
// (86,400 s).
void expectJpeg(const Answer& answer, const std::string& what = {})
{
    EXPECT_EQ(answer.status, 200) << what << ": " << answer.body.substr(0, 80);
    EXPECT_EQ(answer.contentType, "image/jpeg") << what;
    // A missing header compares as empty text, so the check fails with a readable message instead
    // of at() throwing.
    EXPECT_EQ(answer.headers.count("cache-control") ? answer.headers.at("cache-control") : "", "public, max-age=86400")
        << what;
}

TEST_F(MediaRoutesTest, EveryRouteWantsAnId)
{
    for (const char* route : {"/image", "/download", "/thumbnail"}) {
        // A missing id, an empty id or a path on its own each get 400 on all three routes.
        for (const char* query : {"", "?id=", "?path=/etc/passwd"})
            expectText(get(std::string(route) + query), 400, "Bad Request", std::string(route) + query);
    }
}

TEST_F(MediaRoutesTest, ImageReencodesTheFirstCopyOnDiskAtQuality90)
{
    test::LogCapture log;
    // Home copies come first; a copy that is not on disk is passed over, a phone copy (no path
    // on the PC) is no candidate at all.
    addContent("aaaaaaaaaaaaaaaaaaaa", "a.png", "photo");
    // Only a's backup file is created, so its answer must come from the backup after the missing
    // home copy is skipped.
    addCopy("aaaaaaaaaaaaaaaaaaaa", onBackup("a.png"), "bk");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("a-gone.png"), "pc");
    addCopy("aaaaaaaaaaaaaaaaaaaa", "", "");
    test::makeImage(onBackup("a.png"), {64, 48});
    addContent("bbbbbbbbbbbbbbbbbbbb", "b.png", "photo");
    addCopy("bbbbbbbbbbbbbbbbbbbb", onBackup("b.png"), "bk");
    addCopy("bbbbbbbbbbbbbbbbbbbb", inHome("b.png"), "pc");
    test::makeImage(onBackup("b.png"), {64, 48});
    // The different sizes tell b's two copies apart: a 320×240 answer shows the home copy was
    // chosen over the backup.
    test::makeImage(inHome("b.png"), {320, 240});

    Answer answer = get("/image?id=aaaaaaaaaaaaaaaaaaaa");
    expectJpeg(answer, "backup copy");
    EXPECT_EQ(answer.body, jpegAt90(onBackup("a.png")));
    EXPECT_TRUE(log.contains("Image request: id=aaaaaaaa"));
    // Two copies are counted because the phone copy has no path on the PC and is left out.
    EXPECT_TRUE(log.contains("Image copies: 2"));
    EXPECT_TRUE(log.contains("Image: non accessibile: " + inHome("a-gone.png")));

    answer = get("/image?id=bbbbbbbbbbbbbbbbbbbb");
    expectJpeg(answer, "home copy");
    EXPECT_EQ(decoded(answer.body).size(), QSize(320, 240));

    // With its only readable copy gone, a gets the same 404 as an id the catalogue does not know.
    QFile::remove(onBackup("a.png"));
    expectText(get("/image?id=aaaaaaaaaaaaaaaaaaaa"), 404, "File non trovato su nessun volume");
    expectText(get("/image?id=cccccccccccccccccccc"), 404, "File non trovato su nessun volume", "unknown id");
}

TEST_F(MediaRoutesTest, ImageTurnsAPictureUprightAndSendsWhatItCannotDecodeAsItIs)
{
    // The re-encoded picture carries no orientation tag, so it is rotated before.
    addContent("aaaaaaaaaaaaaaaaaaaa", "turned.jpg", "photo");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("turned.jpg"), "pc");
    test::makeImage(inHome("turned.jpg"), {320, 240});
    // Orientation 6 is a quarter turn in EXIF, so turning the picture upright swaps 320×240 into
    // 240×320.
    test::runProgram("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", inHome("turned.jpg")});
    EXPECT_EQ(decoded(get("/image?id=aaaaaaaaaaaaaaaaaaaa").body).size(), QSize(240, 320));

    struct Case {
        const char* name;
        const char* contentType;
    };
    // Files that do not decode go out as they are, with a type taken from the extension; a .gif
    // ends up labelled image/jpeg, and no cache header is sent.
    const Case cases[] = {{"broken.png", "image/png"}, {"broken.webp", "image/webp"}, {"broken.gif", "image/jpeg"}};
    int n = 0;
    for (const Case& c : cases) {
        // d0 repeated ten times gives a 20-character id, and n makes it different in each case.
        const QString hash = QString("d%1").arg(n++).repeated(10);
        addContent(hash, c.name, "photo");
        addCopy(hash, inHome(c.name), "pc");
        writeFile(inHome(c.name), "not a picture at all");
        const Answer answer = get("/image?id=" + hash.toStdString());
        EXPECT_EQ(answer.status, 200) << c.name;
        EXPECT_EQ(answer.body, "not a picture at all") << c.name;
        EXPECT_EQ(answer.contentType, c.contentType) << c.name;
        EXPECT_EQ(answer.headers.count("cache-control"), 0u) << c.name;
    }
}

TEST_F(MediaRoutesTest, HeicPicturesAreServedAndThumbnailed)
{
    const QString heic = inHome("IMG_0001.HEIC");
    // makeHeic reports false when no HEVC encoder is available, and the test is then skipped
    // instead of failing.
    if (!test::makeHeic(heic, {640, 480}))
        GTEST_SKIP() << "libheif here has no HEVC encoder";
    addContent("aaaaaaaaaaaaaaaaaaaa", "IMG_0001.HEIC", "photo");
    addCopy("aaaaaaaaaaaaaaaaaaaa", heic, "pc");

    // ffmpeg reads HEIC only in recent versions; without it the file goes out as it is.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "quiet", "-i", heic, "-f", "image2pipe", "-vcodec", "mjpeg", "pipe:1"});
    // Checks whether this machine's ffmpeg can turn the HEIC file into JPEG, because the expected
    // /image answer depends on it.
    const bool ffmpegReadsHeic = ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0
        && !ffmpeg.readAllStandardOutput().isEmpty();
    const Answer image = get("/image?id=aaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(image.status, 200);
    EXPECT_EQ(image.contentType, "image/jpeg");
    if (ffmpegReadsHeic)
        EXPECT_EQ(decoded(image.body).size(), QSize(640, 480));
    else
        EXPECT_EQ(QByteArray::fromStdString(image.body), readFile(heic));

    const Answer thumb = thumbnail("aaaaaaaaaaaaaaaaaaaa");
    expectJpeg(thumb);
    // Only the width is checked: 640×480 fitted into 200 is 200 wide.
    EXPECT_EQ(decoded(thumb.body).width(), 200);
}

TEST_F(MediaRoutesTest, DownloadSendsTheFileAsANamedAttachment)
{
    struct Case {
        const char* name;
        const char* file;
        const char* contentType;
        const char* disposition;
    };
    // The filename parameter is percent-encoded, including spaces, quotes and UTF-8 (à becomes
    // %C3%A0), and an empty catalogue name falls back to file.
    const Case cases[] = {
        {"My photo (1).jpg", "My photo (1).jpg", "image/jpeg", R"(attachment; filename="My%20photo%20(1).jpg")"},
        {"clip \"x\".MOV", "clip.MOV", "video/quicktime", R"(attachment; filename="clip%20%22x%22.MOV")"},
        {"città.docx", "citta.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         R"(attachment; filename="citt%C3%A0.docx")"},
        {"", "noname.raw", "application/octet-stream", R"(attachment; filename="file")"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString hash = QString("f%1").arg(n++).repeated(10);
        addContent(hash, QString::fromUtf8(c.name), "other");
        addCopy(hash, inHome(c.file), "pc");
        // Large enough to go out in many writes.
        QByteArray bytes(3'000'000, Qt::Uninitialized);
        // Seeding with n gives each case different but repeatable content, and bytes.size() / 4
        // words fill exactly the 3,000,000 bytes.
        QRandomGenerator(n).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        writeFile(inHome(c.file), bytes);

        const Answer answer = get("/download?id=" + hash.toStdString());
        EXPECT_EQ(answer.status, 200) << c.name;
        EXPECT_EQ(answer.contentType, c.contentType) << c.name;
        EXPECT_EQ(answer.headers.at("content-disposition"), c.disposition) << c.name;
        EXPECT_EQ(answer.headers.at("content-length"), "3000000") << c.name;
        EXPECT_TRUE(QByteArray::fromStdString(answer.body) == bytes) << c.name;
    }

    // A streamed answer leaves the connection ready for the next request.
    const auto& credentials = *phone->credentials();
    const std::string head = " HTTP/1.1\r\nHost: pc\r\nx-gavrello-device-id: " + credentials.deviceId
        + "\r\nx-gavrello-token: " + credentials.token + "\r\n";
    // Two requests are sent back to back on one TLS connection. The download must end cleanly for
    // the stats request behind it to be read and answered, and the second request asks the server
    // to close afterwards.
    const std::string both = besideLoop([&] {
        return PhoneSimulator::raw("127.0.0.1", link->apiPort(), true,
                                   "GET /download?id=f0f0f0f0f0f0f0f0f0f0" + head + "\r\nGET /stats" + head
                                       + "Connection: close\r\n\r\n");
    });
    EXPECT_EQ(both.find("HTTP/1.1 200"), 0u);
    // A stats body beginning with {"total": right after a header block shows that the second
    // request was answered.
    EXPECT_NE(both.find("\r\n\r\n{\"total\":"), std::string::npos) << both.substr(0, 300);

    addContent("aaaaaaaaaaaaaaaaaaaa", "phone.jpg", "photo");
    addCopy("aaaaaaaaaaaaaaaaaaaa", "", "");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("never-there.jpg"), "pc");
    expectText(get("/download?id=aaaaaaaaaaaaaaaaaaaa"), 404, "File non trovato");
    // An id built from quotes and OR is matched as plain text and finds nothing.
    expectText(get("/download?id=x'%20OR%20'1'='1"), 404, "File non trovato");
}

TEST_F(MediaRoutesTest, ThumbnailsBatchPacksTheCachedThumbnailsInRequestOrder)
{
    test::LogCapture log;
    // The cache entries are written directly, so the batch route is tested without any thumbnail
    // being generated.
    writeFile(cachePath("11111111111111111111"), "one");
    writeFile(cachePath("33333333333333333333"), QByteArray(70'000, 'x'));

    Answer answer = post("/thumbnails_batch", R"(["11111111111111111111", "22222222222222222222", "33333333333333333333"])");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/octet-stream");
    // The second has no thumbnail: nothing of it, not even a gap.
    const std::string expected = std::string("\x14") + "11111111111111111111" + std::string("\x00\x00\x03", 3) + "one"
        + "\x14" + "33333333333333333333" + "\x01\x11\x70" + std::string(70'000, 'x');
    // Each record is a one-byte id length (0x14 is 20), the id, a three-byte big-endian data
    // length (3 is 00 00 03 and 70,000 is 01 11 70) and then the data. Comparing with == keeps 70
    // kB of binary out of any failure message.
    EXPECT_TRUE(answer.body == expected);
    EXPECT_TRUE(log.contains("[thumbBatch] 3 richiesti, 2 trovati"));

    // Ids that are no cache name find nothing, whatever lies where they point.
    writeFile(state.thumbCache().root() + "/../secret.jpg", "secret");
    // Traversal, empty and 300-character ids are not valid cache names, so none of them reaches
    // secret.jpg beside the cache root.
    answer = post("/thumbnails_batch", nlohmann::json{"../secret", "a/../../secret", "", std::string(300, 'a')}.dump());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "");
    EXPECT_TRUE(log.contains("[thumbBatch] 4 richiesti, 0 trovati"));

    // A body that is not a JSON array of strings gets the generic 500 the dispatcher gives a
    // handler that fails.
    for (const char* body : {"", "not json", "{}", R"({"ids": []})", R"(["11111111111111111111", 2])"})
        expectText(post("/thumbnails_batch", body), 500, "Internal Server Error", body);
    // An empty array is valid and yields an empty body.
    EXPECT_EQ(post("/thumbnails_batch", "[]").body, "");
    // Exactly this path: the extra slash other routes allow is not taken.
    EXPECT_EQ(post("//thumbnails_batch", "[]").body, "Not found");
}

TEST(ThumbnailBatchRecord, ThreeLengthBytesHoldUpTo16MiB)
{
    QByteArray records;
    // 16 MiB of data would need a fourth length byte and a 256-byte id a second one, so both
    // records are refused and nothing is appended.
    EXPECT_FALSE(appendBatchRecord(records, "id", QByteArray(0x1000000, 'x')));
    EXPECT_FALSE(appendBatchRecord(records, QByteArray(256, 'a'), "jpeg"));
    EXPECT_TRUE(records.isEmpty());
    // This is the largest record allowed: a 255-byte id and 0xffffff (16,777,215) bytes of data,
    // with lengths ff and ff ff ff, totalling 1 + 255 + 3 + data.
    ASSERT_TRUE(appendBatchRecord(records, QByteArray(255, 'a'), QByteArray(0xffffff, 'x')));
    EXPECT_EQ(records.left(1), QByteArray("\xff"));
    EXPECT_EQ(records.mid(256, 3), QByteArray("\xff\xff\xff"));
    EXPECT_EQ(records.size(), 1 + 255 + 3 + 0xffffff);
}

TEST_F(MediaRoutesTest, APictureThumbnailIsMadeOnceThenComesFromTheCache)
{
    test::LogCapture log;
    addContent("aaaaaaaaaaaaaaaaaaaa", "a.jpg", "photo");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("a.jpg"), "pc");
    test::makeImage(inHome("a.jpg"), {800, 600});

    const Answer made = thumbnail("aaaaaaaaaaaaaaaaaaaa");
    expectJpeg(made);
    // An 800×600 picture fitted into 200 gives 200×150.
    EXPECT_EQ(decoded(made.body).size(), QSize(200, 150));
    // The cache file holds exactly the bytes that were sent, which the second request gets back
    // unchanged.
    EXPECT_EQ(readFile(cachePath("aaaaaaaaaaaaaaaaaaaa")).toStdString(), made.body);
    EXPECT_TRUE(log.containsStart("[thumb] MISS "));

    const Answer cached = thumbnail("aaaaaaaaaaaaaaaaaaaa");
    expectJpeg(cached);
    EXPECT_EQ(cached.body, made.body);
    EXPECT_TRUE(log.containsStart("[thumb] cache "));

    // The map page's way in: the loopback server, with this run's key.
    const std::string key = "&key=" + link->localKey().toStdString();
    // The loopback server returns the same cached bytes, while /image still sends the full 800×600
    // picture.
    EXPECT_EQ(local("/thumbnail?id=aaaaaaaaaaaaaaaaaaaa" + key).body, made.body);
    EXPECT_EQ(decoded(local("/image?id=aaaaaaaaaaaaaaaaaaaa" + key).body).size(), QSize(800, 600));

    // The copies are looked at before the cache.
    QFile::remove(inHome("a.jpg"));
    // The cache file still exists, but the missing source decides the answer.
    expectText(thumbnail("aaaaaaaaaaaaaaaaaaaa"), 404, "File non trovato su disco");
    EXPECT_TRUE(log.contains("[thumb] Nessun path accessibile per aaaaaaaaaaaaaaaaaaaa (1 copie, media=photo)"));
}

TEST_F(MediaRoutesTest, ThumbnailRefusals)
{
    addContent("a1a1a1a1a1a1a1a1a1a1", "gone.jpg", "photo");
    addCopy("a1a1a1a1a1a1a1a1a1a1", inHome("gone.jpg"), "pc");
    addCopy("a1a1a1a1a1a1a1a1a1a1", "", "");
    addContent("a2a2a2a2a2a2a2a2a2a2", "song.mp3", "audio");
    addCopy("a2a2a2a2a2a2a2a2a2a2", inHome("song.mp3"), "pc");
    writeFile(inHome("song.mp3"), "ID3");
    addContent("a3a3a3a3a3a3a3a3a3a3", "doc.pdf", "document");
    addCopy("a3a3a3a3a3a3a3a3a3a3", inHome("doc.pdf"), "pc");
    writeFile(inHome("doc.pdf"), "%PDF");
    addContent("a4a4a4a4a4a4a4a4a4a4", "broken.jpg", "photo");
    addCopy("a4a4a4a4a4a4a4a4a4a4", inHome("broken.jpg"), "pc");
    writeFile(inHome("broken.jpg"), "not a picture");
    addContent("a5a5a5a5a5a5a5a5a5a5", "only-on-phone.jpg", "photo");
    addCopy("a5a5a5a5a5a5a5a5a5a5", "", "");

    struct Case {
        const char* hash;
        QString path;
        const char* text;
    };
    // Each case pins one 404 text. The cases cover an unknown id, content found only on the phone,
    // a listed copy missing from disk, kinds that get no thumbnail (also taken from a given path's
    // extension) and a picture that fails to decode.
    const Case cases[] = {
        {"ffffffffffffffffffff", {}, "File non trovato"},
        {"a5a5a5a5a5a5a5a5a5a5", {}, "File non trovato"}, // a phone copy is no candidate
        {"a1a1a1a1a1a1a1a1a1a1", {}, "File non trovato su disco"},
        {"a2a2a2a2a2a2a2a2a2a2", {}, "Nessun thumbnail per audio"},
        {"a3a3a3a3a3a3a3a3a3a3", {}, "Nessun thumbnail per document"},
        {"ffffffffffffffffffff", inHome("doc.pdf"), "Nessun thumbnail per document"}, // kind from the name
        {"a4a4a4a4a4a4a4a4a4a4", {}, "Thumbnail non generabile"},
        // Not a regular file: the catalogue decides, as if no path had been given.
        {"ffffffffffffffffffff", "/dev/zero", "File non trovato"},
    };
    for (const Case& c : cases)
        expectText(thumbnail(c.hash, c.path), 404, c.text, c.hash);
    // Pictures get no failure marker: the next request tries again.
    EXPECT_FALSE(QFile::exists(ThumbCache::brokenMarker(cachePath("a4a4a4a4a4a4a4a4a4a4"))));
}

TEST_F(MediaRoutesTest, AGivenPathIsTheSourceAndIsCachedUnderTheGivenId)
{
    addContent("aaaaaaaaaaaaaaaaaaaa", "a.jpg", "photo");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("a.jpg"), "pc");
    test::makeImage(inHome("a.jpg"), {800, 600});
    test::makeImage(inHome("other.png"), {400, 400});
    // A name that would split the worker's request line: ffmpeg makes it instead.
    test::makeImage(inHome("line\nbreak.jpg"), {300, 600});

    Answer answer = thumbnail("aaaaaaaaaaaaaaaaaaaa", inHome("other.png"));
    expectJpeg(answer);
    // The 400×400 source from the given path gives 200×200, and the result is stored under the
    // requested id.
    EXPECT_EQ(decoded(answer.body).size(), QSize(200, 200));
    EXPECT_EQ(readFile(cachePath("aaaaaaaaaaaaaaaaaaaa")).toStdString(), answer.body);

    answer = thumbnail("bbbbbbbbbbbbbbbbbbbb", inHome("line\nbreak.jpg"));
    expectJpeg(answer, "name with a line break");
    // 300×600 fitted into 200 gives 100×200.
    EXPECT_EQ(decoded(answer.body).size(), QSize(100, 200));
}

TEST_F(MediaRoutesTest, AVideoIsTriedOnEveryCopyUntilOneReads)
{
    test::LogCapture log;
    addContent("aaaaaaaaaaaaaaaaaaaa", "v.mp4", "video");
    addCopy("aaaaaaaaaaaaaaaaaaaa", onBackup("v.mp4"), "bk");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("v.mp4"), "pc");
    writeFile(inHome("v.mp4"), "no video here");
    test::makeVideo(onBackup("v.mp4"));

    const Answer answer = thumbnail("aaaaaaaaaaaaaaaaaaaa");
    expectJpeg(answer);
    EXPECT_EQ(decoded(answer.body).size(), QSize(200, 150));
    EXPECT_EQ(readFile(cachePath("aaaaaaaaaaaaaaaaaaaa")).toStdString(), answer.body);
    // The home copy is junk and is tried first, as the log shows; the backup's real video then
    // gives the thumbnail.
    EXPECT_TRUE(log.containsStart("[thumb] Video FFmpeg fallito su " + inHome("v.mp4") + " (exit="));
}

TEST_F(MediaRoutesTest, AVideoNoCopyOfWhichReadsIsMarkedAndNotTriedAgain)
{
    test::LogCapture log;
    addContent("aaaaaaaaaaaaaaaaaaaa", "v.mp4", "video");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("v.mp4"), "pc");
    addCopy("aaaaaaaaaaaaaaaaaaaa", onBackup("v.mp4"), "bk");
    // missing.mp4 is never written, so only two copies are actually tried, hence the count of 2 in
    // the marker and the log.
    addCopy("aaaaaaaaaaaaaaaaaaaa", onBackup("missing.mp4"), "bk");
    writeFile(inHome("v.mp4"), "no video here");
    writeFile(onBackup("v.mp4"), "nor here");

    expectText(thumbnail("aaaaaaaaaaaaaaaaaaaa"), 404, "FFmpeg non disponibile");
    const QString marker = ThumbCache::brokenMarker(cachePath("aaaaaaaaaaaaaaaaaaaa"));
    EXPECT_EQ(readFile(marker), "Tutti i path falliti (2 tentativi)");
    EXPECT_TRUE(log.contains("[thumb] Tutti i path falliti (2 tentativi) per aaaaaaaaaaaaaaaaaaaa"));

    // Even once the files are readable, the marker answers at once.
    test::makeVideo(inHome("v.mp4"));
    // Counts the ffmpeg failures logged so far; the count must not grow, which shows the marker
    // answers without running ffmpeg again.
    const int failures = int(log.lines().filter("Video FFmpeg fallito").size());
    expectText(thumbnail("aaaaaaaaaaaaaaaaaaaa"), 404, "File corrotto, thumb non generabile");
    EXPECT_EQ(log.lines().filter("Video FFmpeg fallito").size(), failures);
    // No thumbnail is made from the file, even though it is now a valid video.
    EXPECT_FALSE(QFile::exists(cachePath("aaaaaaaaaaaaaaaaaaaa")));
}

TEST_F(MediaRoutesTest, AVideoWithoutFfmpegIsNotMarked)
{
    test::LogCapture log;
    addContent("aaaaaaaaaaaaaaaaaaaa", "v.mp4", "video");
    addCopy("aaaaaaaaaaaaaaaaaaaa", inHome("v.mp4"), "pc");
    test::makeVideo(inHome("v.mp4"));
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    // PATH points at an empty folder so that no ffmpeg is found, and it is restored right after
    // the one request.
    qputenv("PATH", empty.path().toUtf8());
    const Answer answer = thumbnail("aaaaaaaaaaaaaaaaaaaa");
    qputenv("PATH", path);

    expectText(answer, 404, "FFmpeg non disponibile");
    EXPECT_TRUE(log.contains("[thumb] FFmpeg non trovato per video " + inHome("v.mp4")));
    // A missing tool is not a broken file, so no marker is left and a later request can still
    // succeed.
    EXPECT_FALSE(QFile::exists(ThumbCache::brokenMarker(cachePath("aaaaaaaaaaaaaaaaaaaa"))));
}

TEST_F(MediaRoutesTest, AnIdThatIsNoPlainHashGetsItsThumbnailButNoCacheFile)
{
    // The folder watcher's pins carry their path as id; hostile callers send worse.
    const QString support = QFileInfo(state.thumbCache().root()).absolutePath();
    writeFile(support + "/secret.jpg", "secret");
    writeFile(state.thumbCache().root() + "/se/secret.jpg", "secret");
    test::makeImage(inHome("x.jpg"), {64, 48});
    // Lists every file below a folder, hidden ones included, so that any file the route wrote
    // would show up.
    const auto filesUnder = [](const QString& folder) {
        QStringList files;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        return files;
    };
    const QStringList before = filesUnder(support);
    // Path-shaped, traversal, spaced and 129-character ids each get a thumbnail from the given
    // path, but none may create a cache file.
    for (const QString& id : {inHome("x.jpg"), QString("../secret"), QString("../../secret"), QString("se/secret"),
                              QString("x y"), QString(129, 'a')}) {
        const Answer answer = thumbnail(id, inHome("x.jpg"));
        expectJpeg(answer, id.toStdString());
        EXPECT_EQ(decoded(answer.body).size(), QSize(200, 150)) << id.toStdString();
    }
    // The support folder's file list is unchanged, and the planted secret files keep their
    // content.
    EXPECT_EQ(filesUnder(support), before);
    EXPECT_EQ(readFile(support + "/secret.jpg"), "secret");
    EXPECT_EQ(readFile(state.thumbCache().root() + "/se/secret.jpg"), "secret");
    // Without a path, the catalogue knows no such content.
    expectText(thumbnail(inHome("x.jpg")), 404, "File non trovato");
}

} // namespace
