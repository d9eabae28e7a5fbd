/*
 * Tests the /merge endpoint, where a paired phone posts JSON with its files, tags and deletions
 * and the server folds them into the catalogue tables (volumes, mapped_files, file_copies,
 * file_tags, tag_dictionary, pending_deletions). Every test here posts as "phone-1", which SetUp
 * pairs before the test body runs. fillCatalogue seeds one fixed PC catalogue and sortedFiles
 * makes answers comparable. A request with is_last false only records data and answers
 * {"status":"ok"}. A request without is_last is treated as the last one: it also purges chat media
 * and answers with the PC catalogue, its tags, safe ids and pending deletions.
 */
#include "phonelinkfixture.h"

#include "indexing/logcapture.h"
#include "media/thumbcache.h"
#include "platform/standardfolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace gavrello;
using test::await;
using phonesim::Answer;
using Json = nlohmann::ordered_json;

namespace {

// Content type of every successful merge answer.
constexpr auto kJson = "application/json";
// Content type of failure answers, even though their body is still JSON with an "error" key.
constexpr auto kText = "text/plain; charset=utf-8";

// Creates a real one-byte file, so a test can check afterwards whether the merge deleted it from
// disk or left it there.
void touch(const QString& path)
{
    // The parent folders are created first; QFile cannot open a path whose folders do not exist
    // yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

class MergeTest : public test::PhoneLinkTest {
protected:
    // The base fixture is set up before pairing, so the pairing happens on a ready state.
    void SetUp() override
    {
        PhoneLinkTest::SetUp();
        pairPhone("phone-1");
    }

    // JSON bodies are serialized here, while malformed raw bodies go straight through post, as the
    // failure test does.
    Answer merge(const Json& body) { return post("/merge", body.dump()); }

    // The PC: its home folder and a backup drive; a photo on both and on the phone, a photo only
    // on the phone, a document with no copy at all, a chat image on the PC and a photo in a
    // chat app's folder.
    void fillCatalogue()
    {
        const QString pictures = platform.folders.pictures();
        // "pc" scans from the home folder, and "bk" is the one volume marked as backup (is_backup
        // 1).
        execute("INSERT INTO volumes (id, label, type, root_path, scan_from, is_backup) VALUES "
                "('pc', 'PC', 'internal', '/', '" + platform.folders.home() + "', 0), "
                "('bk', 'Backup', 'removable', '/media/bk', NULL, 1)");
        // hash is the content key the phone sends as "id". dddd has a chat-style name. eeee has a
        // plain name, but its only copy sits in a WhatsApp folder.
        execute("INSERT INTO mapped_files (id, hash, name, size, created_at, modified_at, lat, lng, media_type) VALUES "
                "(1, 'aaaa', 'IMG_1.jpg', 100, 1000, NULL, 45.5, 9.25, 'photo'), "
                "(2, 'bbbb', 'IMG_2.jpg', 200, 2000, NULL, NULL, NULL, 'photo'), "
                "(3, 'cccc', 'doc.pdf', 50, NULL, 5000, NULL, NULL, 'document'), "
                "(4, 'dddd', 'IMG-20230101-WA0001.jpg', 10, NULL, NULL, NULL, NULL, 'photo'), "
                "(5, 'eeee', 'chat.jpg', 20, NULL, NULL, NULL, NULL, 'photo')");
        // Copy counts per content: aaaa 3 (PC, backup, phone), bbbb 1 (phone only), cccc 0, dddd 1
        // and eeee 1 (both on the PC). The phone copies are synced at 3000, which the last_sync_ts
        // 2500 check relies on.
        execute("INSERT INTO file_copies (id, mapped_file_id, device_id, path, folder, status, volume_id, synced_at) VALUES "
                "(11, 1, 'pc', '" + pictures + "/IMG_1.jpg', 'Pictures', 'local', 'pc', 1000), "
                "(12, 1, 'bk', '/media/bk/Backup/IMG_1.jpg', 'Backup', 'ok', 'bk', 2000), "
                "(13, 1, 'phone-1', '/storage/emulated/0/DCIM/IMG_1.jpg', 'Camera', 'local', NULL, 3000), "
                "(14, 2, 'phone-1', '/storage/emulated/0/DCIM/IMG_2.jpg', 'Camera', 'local', NULL, 3000), "
                "(15, 4, 'pc', '" + pictures + "/IMG-20230101-WA0001.jpg', 'Pictures', 'local', 'pc', 1000), "
                "(16, 5, 'pc', '" + pictures + "/WhatsApp/chat.jpg', 'WhatsApp', 'local', 'pc', 1000)");
        // file_tags refers to a content by its hash, not by its numeric id.
        execute("INSERT INTO file_tags (file_id, tag) VALUES ('aaaa', 'mare')");
    }

    // The answer with its files in hash order (the answer has no order of its own).
    static Json sortedFiles(const Answer& answer)
    {
        Json json = Json::parse(answer.body);
        auto& files = json["pc_files"];
        // Compares the ids as JSON strings, so the order becomes aaaa, bbbb, cccc, eeee.
        std::sort(files.begin(), files.end(), [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
        return json;
    }
};

TEST_F(MergeTest, ARequestThatIsNotLastRecordsOnlyFilesCopiesAndTags)
{
    fillCatalogue();
    // Taken before the merge, so a refreshed synced_at must be at least this value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // aaaa arrives with size 0, null position and type video, none of which may win over the
    // stored values. ffff is new and gives no media_type. bbbb is listed as deleted, but the
    // request is not last.
    const Json body = Json::parse(R"({"device_id":"phone-1","is_last":false,"deleted_ids":["bbbb"],
        "files":[{"id":"aaaa","name":"IMG_1_renamed.jpg","size":0,"lat":null,"lng":null,"media_type":"video",
                  "path":"/storage/emulated/0/DCIM/IMG_1.jpg","folder":"Camera"},
                 {"id":"ffff","name":"new.jpg","size":10,"created_at":5,"lat":1.5,"lng":2.5,
                  "path":"/storage/emulated/0/DCIM/new.jpg","folder":"Camera"}],
        "tags":[{"file_id":"ffff","tag":"gita"}]})");
    const Answer answer = merge(body);
    // A request that is not last gets only the bare ok answer, with no catalogue.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, kJson);
    EXPECT_EQ(answer.body, R"({"status":"ok"})");

    // A known file takes the phone's name and keeps its size, position, type and owner.
    EXPECT_EQ(rows("SELECT hash, name, size, created_at, lat, lng, media_type, owner_device_id FROM mapped_files "
                   "WHERE hash IN ('aaaa', 'ffff') ORDER BY id"),
              QStringList({"aaaa|IMG_1_renamed.jpg|100|1000|45.5|9.25|photo|NULL",
                           "ffff|new.jpg|10|5|1.5|2.5|photo|phone-1"}));
    // Ordered by copy id: 13 (aaaa), 14 (bbbb), then the copy just inserted for ffff.
    const SqlRows phoneCopies = select("SELECT mf.hash, fc.path, fc.synced_at FROM file_copies fc JOIN mapped_files mf "
                                       "ON mf.id = fc.mapped_file_id WHERE fc.device_id = 'phone-1' ORDER BY fc.id");
    ASSERT_EQ(phoneCopies.size(), 3u);
    EXPECT_GE(phoneCopies[0].integer(u"synced_at"), before); // the known copy, refreshed
    EXPECT_EQ(phoneCopies[1].integer(u"synced_at"), 3000);   // bbbb: its deletion waits for the last request
    EXPECT_EQ(phoneCopies[2].text(u"path"), QString("/storage/emulated/0/DCIM/new.jpg"));
    // The new tag is counted once in the dictionary. The PC's own tag "mare" only exists in
    // file_tags, so it adds no dictionary row.
    EXPECT_EQ(rows("SELECT tag, use_count FROM tag_dictionary"), QStringList("gita|1"));
    // Chat media stay until the last request.
    EXPECT_EQ(select("SELECT id FROM file_copies WHERE id IN (15, 16)").size(), 2u);
}

TEST_F(MergeTest, TheLastRequestAnswersWithThePcCatalogue)
{
    // Capture starts before the merge so that its log lines are recorded.
    test::LogCapture log;
    fillCatalogue();
    // No is_last means last. last_sync_ts 0 selects every content that still has a reason to be
    // listed.
    const Answer answer = merge(Json::parse(R"({"device_id":"phone-1","files":[],"last_sync_ts":0})"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.contentType, kJson);

    // Despite its name, this holds the pictures folder, where copies 11, 15 and 16 live.
    const std::string home = platform.folders.pictures().toStdString();
    // The main path of aaaa is its backup copy, whose status is "ok". bbbb has only a phone copy,
    // so its path is empty and its status "missing". dddd is absent because it was purged as chat
    // media. eeee stays but has lost its chat-folder copy, hence copies 0. Only aaaa, which has a
    // copy on the backup volume, is listed in safe_ids.
    const Json expected = Json::parse(R"({"status":"ok","pc_files":[
        {"id":"aaaa","name":"IMG_1.jpg","lat":45.5,"lng":9.25,"media_type":"photo","modified_at":null,"created_at":1000,
         "size":100,"path":"/media/bk/Backup/IMG_1.jpg","folder":"Backup","status":"ok","copies":3,"file_copies":[
           {"volume_id":"pc","volume_label":"PC","path":")" + home + R"(/IMG_1.jpg","status":"local","device_id":"pc"},
           {"volume_id":"bk","volume_label":"Backup","path":"/media/bk/Backup/IMG_1.jpg","status":"ok","device_id":"bk"},
           {"volume_id":null,"volume_label":"","path":"/storage/emulated/0/DCIM/IMG_1.jpg","status":"local",
            "device_id":"phone-1"}]},
        {"id":"bbbb","name":"IMG_2.jpg","lat":null,"lng":null,"media_type":"photo","modified_at":null,"created_at":2000,
         "size":200,"path":"","folder":"","status":"missing","copies":1,"file_copies":[
           {"volume_id":null,"volume_label":"","path":"/storage/emulated/0/DCIM/IMG_2.jpg","status":"local",
            "device_id":"phone-1"}]},
        {"id":"cccc","name":"doc.pdf","lat":null,"lng":null,"media_type":"document","modified_at":5000,"created_at":null,
         "size":50,"path":"","folder":"","status":"missing","copies":0,"file_copies":[]},
        {"id":"eeee","name":"chat.jpg","lat":null,"lng":null,"media_type":"photo","modified_at":null,"created_at":null,
         "size":20,"path":"","folder":"","status":"missing","copies":0,"file_copies":[]}],
      "pc_tags":[{"file_id":"aaaa","tag":"mare"}],"safe_ids":["aaaa"],"pending_deletions":[]})");
    // Comparing the dumps also checks the key order of every object, because ordered_json keeps
    // insertion order.
    EXPECT_EQ(sortedFiles(answer).dump(2), expected.dump(2));
    // The chat image is gone (its copy by name, then itself); the copy in the chat folder too.
    EXPECT_EQ(rows("SELECT id FROM mapped_files ORDER BY id"), QStringList({"1", "2", "3", "5"}));
    EXPECT_EQ(select("SELECT id FROM file_copies WHERE id IN (15, 16)").size(), 0u);

    EXPECT_TRUE(log.contains("[MERGE] tx-start isLast=true deletedIds=0 files=0"));
    EXPECT_TRUE(log.contains("Allineamento db: 0 file (ultimo)"));
    EXPECT_TRUE(log.contains("[MERGE] step1: query pcFiles (lastSyncTs=0, deletedIds=0)"));
    // pcFiles=4 matches aaaa, bbbb, cccc and eeee after dddd was purged.
    EXPECT_TRUE(log.contains("[MERGE] step2: pcFiles=4 righe, query pcTags"));
    EXPECT_TRUE(log.contains("[MERGE] step4: safeIds=1, query allCopies"));
    // allCopies=4 is aaaa's three copies plus bbbb's one; copy 16 is already gone.
    EXPECT_TRUE(log.contains("[MERGE] step5: allCopies=4, build response"));
    // The logged byte count must equal the size of the body actually sent.
    EXPECT_TRUE(log.contains(QString("[MERGE] step7: risposta pronta, %1 byte").arg(answer.body.size())));

    // Since a later time: files with a copy recorded after it, or a position changed after it.
    const Json later = sortedFiles(merge(Json::parse(R"({"device_id":"phone-1","files":[],"last_sync_ts":2500})")));
    std::vector<std::string> ids;
    for (const Json& file : later["pc_files"])
        ids.push_back(file["id"]);
    EXPECT_EQ(ids, std::vector<std::string>({"aaaa", "bbbb", "cccc"}));
}

TEST_F(MergeTest, ResentFilesKeepTheirSizeAndTagsCountEveryCycle)
{
    // Two last requests for the same file: first with size 10, then with size 0, which must not
    // overwrite the 10.
    for (const int size : {10, 0}) {
        Json body = Json::parse(R"({"device_id":"phone-1","files":[{"id":"ffff","name":"new.jpg"}],
                                    "tags":[{"file_id":"ffff","tag":"gita"}]})");
        body["files"][0]["size"] = size;
        EXPECT_EQ(merge(body).status, 200);
    }
    EXPECT_EQ(rows("SELECT size FROM mapped_files WHERE hash = 'ffff'"), QStringList("10"));
    // use_count grows by one per request that carries the tag, while file_tags keeps a single row.
    EXPECT_EQ(rows("SELECT tag, use_count FROM tag_dictionary"), QStringList("gita|2"));
    EXPECT_EQ(rows("SELECT file_id, tag FROM file_tags"), QStringList("ffff|gita"));
}

TEST_F(MergeTest, ThePhonesOwnDeletionsTakeOnlyItsCopies)
{
    test::LogCapture log;
    // 1,198 files only on this phone, one also on the PC, one on another phone: 1,200 deletions.
    QStringList deleted;
    // Rows are inserted in one transaction through the state's database; the test awaits it before
    // any merge so that the rows exist.
    auto filling = state.db().transaction([&deleted](SqlConnection& c) {
        c.execute("INSERT INTO volumes (id, label, type, root_path) VALUES ('pc', 'PC', 'internal', '/')");
        for (int i = 0; i < 1198; ++i) {
            const QString hash = QString("gone%1").arg(i);
            c.execute("INSERT INTO mapped_files (hash, name, media_type) VALUES (?, 'x.jpg', 'photo')", {hash});
            c.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, synced_at) "
                      "VALUES (last_insert_rowid(), 'phone-1', '/storage/x', 'DCIM', 'local', 1)");
            deleted << hash;
        }
        c.execute("INSERT INTO mapped_files (id, hash, name, media_type) VALUES (9001, 'keep', 'k.jpg', 'photo'), "
                  "(9002, 'other', 'o.jpg', 'photo')");
        c.execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
                  "VALUES (9001, 'pc', '/home/k.jpg', 'home', 'local', 'pc', 1), "
                  "(9001, 'phone-1', '/storage/k.jpg', 'DCIM', 'local', NULL, 1), "
                  "(9002, 'phone-2', '/storage/o.jpg', 'DCIM', 'local', NULL, 1)");
    });
    await(std::move(filling));
    // The hashes are 1,198 phone-only contents plus "keep" (also on the PC) and "other" (only on
    // phone-2).
    deleted << "keep" << "other";

    Json body = Json::parse(R"({"device_id":"phone-1","files":[]})");
    for (const QString& hash : deleted)
        body["deleted_ids"].push_back(hash.toStdString());
    const Answer answer = merge(body);
    ASSERT_EQ(answer.status, 200);
    // The phone-only contents leave the catalogue entirely. "keep" survives through its PC copy,
    // and "other" through the copy of another phone.
    EXPECT_EQ(rows("SELECT hash FROM mapped_files ORDER BY id"), QStringList({"keep", "other"}));
    EXPECT_EQ(rows("SELECT mapped_file_id, device_id FROM file_copies ORDER BY id"),
              QStringList({"9001|pc", "9002|phone-2"}));
    EXPECT_TRUE(log.contains("[MERGE] tx-start isLast=true deletedIds=1200 files=0"));
}

TEST_F(MergeTest, DeletedEverywhereLeavesTheDiskAndTheCatalogueAndWaitsForTheBackups)
{
    fillCatalogue();
    const QString pcCopy = platform.folders.pictures() + "/IMG_1.jpg";
    const QString backupCopy = platform.folders.home() + "/bk/Backup/IMG_1.jpg";
    touch(pcCopy);
    touch(backupCopy);
    execute("UPDATE file_copies SET path = '" + backupCopy + "' WHERE id = 12");
    // A copy that cannot be deleted (here a folder stands at its path) stays; nothing else does.
    const QString stuck = platform.folders.pictures() + "/IMG_2.jpg";
    // A file inside a folder at the copy's path makes that path undeletable as a file.
    touch(stuck + "/inside");
    execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
            "VALUES (2, 'pc', '" + stuck + "', 'Pictures', 'local', 'pc', 1)");
    // pathFor yields an optional, dereferenced here; the thumbnail of a deleted content must go as
    // well.
    const QString thumbnail = *state.thumbCache().pathFor("aaaa");
    touch(thumbnail);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // "never-seen" names no content at all, yet it is still queued as pending.
    const Answer answer = merge(Json::parse(R"({"device_id":"phone-1","is_last":false,"files":[],
        "deleted_everywhere_ids":["aaaa","bbbb","never-seen"]})"));
    EXPECT_EQ(answer.body, R"({"status":"ok"})");
    EXPECT_FALSE(QFileInfo::exists(pcCopy));
    EXPECT_FALSE(QFileInfo::exists(backupCopy));
    EXPECT_FALSE(QFileInfo::exists(thumbnail));
    // Only the undeletable folder remains on disk; the rows of its copy are still removed, as the
    // next checks show.
    EXPECT_TRUE(QFileInfo::exists(stuck + "/inside"));
    EXPECT_EQ(rows("SELECT hash FROM mapped_files ORDER BY id"), QStringList({"cccc", "dddd", "eeee"}));
    EXPECT_EQ(select("SELECT * FROM file_copies WHERE mapped_file_id IN (1, 2)").size(), 0u);
    // The only tag belonged to aaaa, so removing aaaa empties file_tags.
    EXPECT_EQ(select("SELECT * FROM file_tags").size(), 0u);
    const SqlRows pending = select("SELECT hash, requested_at FROM pending_deletions ORDER BY hash");
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_GE(pending[0].integer(u"requested_at"), before);

    // Asked again, the first time is kept; the last request lists them.
    const Answer last = merge(Json::parse(R"({"device_id":"phone-1","files":[],"deleted_everywhere_ids":["aaaa"]})"));
    EXPECT_EQ(Json::parse(last.body)["pending_deletions"], Json::parse(R"(["aaaa","bbbb","never-seen"])"));
    EXPECT_EQ(select("SELECT requested_at FROM pending_deletions WHERE hash = 'aaaa'").at(0).integer(u"requested_at"),
              pending[0].integer(u"requested_at"));
}

TEST_F(MergeTest, APathThePhoneSentNeverMakesThePcDeleteAFile)
{
    // The phone names a file of the PC as its own copy's path, then deletes that content
    // everywhere: the PC's file stays, the content leaves the catalogue.
    const QString pcFile = platform.folders.documents() + "/contratto.pdf";
    touch(pcFile);
    // A request that is not last records a phone copy whose path is a PC file.
    Json first = Json::parse(R"({"device_id":"phone-1","is_last":false,"files":[{"id":"ffff","name":"x.pdf"}]})");
    first["files"][0]["path"] = pcFile.toStdString();
    ASSERT_EQ(merge(first).status, 200);
    ASSERT_EQ(rows("SELECT path FROM file_copies"), QStringList(pcFile));

    // The deletion removes the catalogue rows and queues the hash, but it must not touch the PC
    // file at that path.
    const Answer answer =
        merge(Json::parse(R"({"device_id":"phone-1","files":[],"deleted_everywhere_ids":["ffff"]})"));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(QFileInfo::exists(pcFile));
    EXPECT_EQ(select("SELECT * FROM mapped_files").size(), 0u);
    EXPECT_EQ(select("SELECT * FROM file_copies").size(), 0u);
    EXPECT_EQ(Json::parse(answer.body)["pending_deletions"], Json::parse(R"(["ffff"])"));
}

TEST_F(MergeTest, StoredTextThatIsNotUtf8NeverSpoilsTheAnswer)
{
    // Bytes no encoder would write, a quote and a control character, in a name and a path.
    execute("INSERT INTO volumes (id, label, type, root_path) VALUES ('pc', CAST(x'50c3' AS TEXT), 'internal', '/')");
    execute("INSERT INTO mapped_files (id, hash, name, media_type) VALUES (1, 'aaaa', CAST(x'66ff22010a2e6a7067' AS TEXT), 'photo')");
    execute("INSERT INTO file_copies (mapped_file_id, device_id, path, folder, status, volume_id, synced_at) "
            "VALUES (1, 'pc', CAST(x'2f61c0af2f622e6a7067' AS TEXT), 'f', 'local', 'pc', 1)");
    const Answer answer = merge(Json::parse(R"({"device_id":"phone-1","files":[]})"));
    ASSERT_EQ(answer.status, 200);
    // Parsing fails unless the merge turned the stored bytes into well-formed JSON.
    const Json json = Json::parse(answer.body); // throws on anything but valid UTF-8 JSON
    const Json& file = json["pc_files"].at(0);
    // The expected strings pin exactly what each stored value becomes in the answer.
    EXPECT_EQ(file["name"], "f\xEF\xBF\xBD\"\x01\n.jpg");
    EXPECT_EQ(file["path"], "/a\xEF\xBF\xBD\xEF\xBF\xBD/b.jpg");
    // The volume label shows up in each entry of file_copies.
    EXPECT_EQ(file["file_copies"].at(0)["volume_label"], "P\xEF\xBF\xBD");
}

TEST_F(MergeTest, ChatMediaFromThePhoneNeverBecomeContents)
{
    execute("INSERT INTO mapped_files (id, hash, name, media_type) VALUES (1, 'known-chat', 'shared.jpg', 'photo')");
    // w1 and w2 have chat-style names, w3 lies in a chat app's media folder, and known-chat sits
    // in a chat folder but is already catalogued. p1 is an ordinary camera photo.
    const Answer answer = merge(Json::parse(R"({"device_id":"phone-1","is_last":false,"files":[
        {"id":"w1","name":"IMG-20230514-WA0001.jpg","path":"/storage/emulated/0/DCIM/IMG-20230514-WA0001.jpg"},
        {"id":"w2","name":"PTT-20230514-WA0002.opus","media_type":"audio"},
        {"id":"w3","name":"photo.jpg","path":"/storage/emulated/0/Android/media/com.whatsapp/photo.jpg"},
        {"id":"known-chat","name":"shared.jpg","folder":"WhatsApp Images","path":"/storage/x/shared.jpg"},
        {"id":"p1","name":"IMG_20230514_101500.jpg","path":"/storage/emulated/0/DCIM/IMG_20230514_101500.jpg"}]})"));
    EXPECT_EQ(answer.status, 200);
    // Only p1 becomes a new content, and no row is created for w1, w2 or w3.
    EXPECT_EQ(rows("SELECT hash FROM mapped_files ORDER BY id"), QStringList({"known-chat", "p1"}));
    // A chat file the catalogue already knows gets its phone copy, until the last request purges it.
    EXPECT_EQ(rows("SELECT mf.hash, fc.folder FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                   "ORDER BY fc.id"),
              QStringList({"known-chat|WhatsApp Images", "p1|"}));
    // An empty last request, whose only effect checked here is the purge of the chat copy of
    // known-chat.
    merge(Json::parse(R"({"device_id":"phone-1","files":[]})"));
    EXPECT_EQ(rows("SELECT mf.hash FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id"),
              QStringList("p1"));
}

TEST_F(MergeTest, AFailureIsAnsweredWithItsTextAndRollsTheWritesBack)
{
    test::LogCapture log;
    // Each body breaks a different rule: not an object, no files, files not a list, an entry not
    // an object, a missing or numeric id, a tag without its tag, a non-boolean is_last, a text
    // size, a numeric deleted id.
    for (const char* bad : {"", "[]", "{}", R"({"files":{}})", R"({"files":[1]})", R"({"files":[{"name":"x"}]})",
                            R"({"files":[{"id":5}]})", R"({"files":[],"tags":[{"file_id":"a"}]})",
                            R"({"files":[],"is_last":"yes"})", R"({"files":[{"id":"a","size":"big"}]})",
                            R"({"files":[],"deleted_ids":[7]})"}) {
        const Answer answer = post("/merge", bad);
        EXPECT_EQ(answer.status, 500) << bad;
        EXPECT_EQ(answer.contentType, kText) << bad;
        // The error is still reported as a JSON object with an "error" key.
        EXPECT_TRUE(Json::parse(answer.body).contains("error")) << answer.body;
    }
    EXPECT_TRUE(log.containsStart("Merge error: "));

    // A write that fails inside the transaction takes the others with it; the deletions
    // everywhere, done before, stay done.
    execute("INSERT INTO mapped_files (hash, name, media_type) VALUES ('old', 'old.jpg', 'photo')");
    // The trigger makes every insert into file_tags abort with its message, so the merge fails
    // partway through its writes.
    execute("CREATE TRIGGER no_tags BEFORE INSERT ON file_tags BEGIN SELECT RAISE(ABORT, 'tag rifiutato'); END");
    const Answer failed = merge(Json::parse(R"({"device_id":"phone-1","deleted_everywhere_ids":["old"],
        "files":[{"id":"new","name":"new.jpg"}],"tags":[{"file_id":"new","tag":"t"}]})"));
    EXPECT_EQ(failed.status, 500);
    // The database's own message reaches the answer text.
    EXPECT_NE(failed.body.find("tag rifiutato"), std::string::npos);
    // "old" was deleted everywhere and the insert of "new" was rolled back, which leaves no
    // content at all.
    EXPECT_EQ(select("SELECT * FROM mapped_files").size(), 0u);
    // The deletion everywhere ran outside the failed transaction, so its pending row survives the
    // rollback.
    EXPECT_EQ(rows("SELECT hash FROM pending_deletions"), QStringList("old"));
}

} // namespace
