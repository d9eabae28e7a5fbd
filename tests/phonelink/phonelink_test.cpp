/*
 * Drives a running PhoneLink end to end through the phone simulator. It covers pairing and its
 * code rules, the token check on every route, path matching, the catalogue routes and their
 * answers when the catalogue fails, UDP discovery, the loopback server and the start-up step. Each
 * call goes through besideLoop, so the blocking simulator runs on another thread while this
 * thread's event loop serves the link. Catalogue rows are inserted as raw SQL by fillCatalogue and
 * read back through the link's JSON answers. Where key order or nulls matter, those answers are
 * compared as exact text.
 */
#include "phonelinkfixture.h"

#include "app/logservice.h"
#include "app/startupsteps.h"
#include "catalogue/appdatabase.h"
#include "platform/standardfolders.h"

#include <QCoroTimer>
#include <QDir>
#include <QHostInfo>
#include <QFile>
#include <QTemporaryDir>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;
using test::besideLoop;
using phonesim::Answer;
using phonesim::PhoneSimulator;

namespace {

// Successful JSON answers carry kJson. Several refusals carry kText even though their bodies are
// JSON, and the tests pin that difference.
constexpr auto kJson = "application/json";
constexpr auto kText = "text/plain; charset=utf-8";

// An unreadable or missing file yields an empty array, so a flag that was never written compares
// unequal to "ok".
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PhoneLinkApiTest : public test::PhoneLinkTest {
protected:
    // The link writes this file when a pairing code is consumed; the tests read it as the signal
    // that the dialog was told.
    QString flagPath() const { return platform.folders.temp() + "/gavrello_paired.flag"; }
    std::string pairTarget(const std::string& code, const std::string& extra = "")
    {
        return "/pairing_code?code=" + code + extra;
    }
    // A fresh simulator with no credentials that still pins the link's certificate, so only the
    // token check can refuse it.
    Answer anonymous(const std::string& target)
    {
        PhoneSimulator stranger("127.0.0.1", link->apiPort(), link->identity().fingerprint.toStdString());
        return besideLoop([&] { return stranger.get(target); });
    }

    // Two volumes (the PC, a backup), four contents: one on the PC, the backup and the phone;
    // one only on the phone; one on the PC with no size; one with no copy at all.
    void fillCatalogue()
    {
        execute("INSERT INTO volumes (id, label, alias, type, root_path, is_backup, last_seen, total_size, free_size) "
                "VALUES ('pc', 'PC', NULL, 'internal', '/home/u', 0, 10, 1000, 500), "
                "('bk', 'Backup', 'Disco', 'removable', '/media/bk', 1, NULL, NULL, NULL)");
        execute("INSERT INTO mapped_files (id, hash, name, size, media_type) VALUES "
                "(1, 'aaaaaaaaaaaaaaaaaaaa', 'IMG_1.jpg', 100, 'photo'), "
                "(2, 'bbbbbbbbbbbbbbbbbbbb', 'IMGX2.jpg', 200, 'photo'), "
                "(3, 'cccccccccccccccccccc', 'VID_3.mp4', NULL, 'video'), "
                "(4, 'dddddddddddddddddddd', 'doc.pdf', 50, 'document')");
        // Copy 13 belongs to 'phone-1' and copy 14 to 'android', both without a volume. Content 4
        // has no copy at all, so it counts in the total but in no per-copy answer.
        execute("INSERT INTO file_copies (id, mapped_file_id, device_id, path, folder, status, volume_id, synced_at) VALUES "
                "(11, 1, 'pc', '/home/u/Pictures/IMG_1.jpg', 'Pictures', 'local', 'pc', 1000), "
                "(12, 1, 'bk', '/media/bk/Backup/IMG_1.jpg', 'Backup', 'ok', 'bk', 2000), "
                "(13, 1, 'phone-1', '/storage/emulated/0/DCIM/IMG_1.jpg', 'Camera', 'local', NULL, 3000), "
                "(14, 2, 'android', '/storage/emulated/0/DCIM/IMGX2.jpg', 'Camera', 'local', NULL, 4000), "
                "(15, 3, 'pc', '/home/u/Videos/VID_3.mp4', 'Videos', 'local', 'pc', 1500)");
    }
};

TEST_F(PhoneLinkApiTest, PairingNeedsThePendingCodeAndHandsOutATokenOnce)
{
    // No code pending, then a wrong one.
    Answer answer = anonymous(pairTarget("123456", "&device_id=p"));
    // Refused before any code exists, with the same JSON body an unpaired caller gets.
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, R"({"error":"unauthorized"})");
    EXPECT_EQ(answer.contentType, kJson);
    const std::string code = link->pairingCode().generate().toStdString();
    EXPECT_EQ(anonymous(pairTarget(code == "123456" ? "654321" : "123456", "&device_id=p")).status, 403);
    EXPECT_FALSE(QFile::exists(flagPath()));

    // The right code without a device id: the dialog is told, the code is gone, no token.
    answer = anonymous(pairTarget(code));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, R"({"error":"device_id mancante"})");
    EXPECT_EQ(answer.contentType, kText);
    // The flag is written even though the request fails for lack of a device id, because the code
    // was already consumed.
    EXPECT_EQ(readFile(flagPath()), "ok");
    // The same code is now refused: the failed request used it up.
    EXPECT_EQ(anonymous(pairTarget(code, "&device_id=p")).status, 403);

    // A fresh code with a device id and no name.
    const std::string fresh = link->pairingCode().generate().toStdString();
    answer = besideLoop([&] { return phone->pair(fresh, std::string("phone-2")); });
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, kJson);
    const std::string token = phone->credentials()->token;
    // The token in the body is the one pair() stored as credentials, so the whole body is checked
    // exactly.
    EXPECT_EQ(answer.body, R"({"status":"ok","token":")" + token + R"(","deviceId":"phone-2"})");
    EXPECT_TRUE(link->trustedDevices().isValid(QString("phone-2"), QString::fromStdString(token)));
    const SqlRows devices = await(state.db().select("SELECT id, name, type, is_trusted FROM devices"));
    ASSERT_EQ(devices.size(), 1u);
    // With no device_name the link stores the name 'dispositivo' and the type 'android'.
    EXPECT_EQ(devices[0].text(u"name"), QString("dispositivo"));
    EXPECT_EQ(devices[0].text(u"type"), QString("android"));
    EXPECT_EQ(devices[0].integer(u"is_trusted"), 1);
    // pair() left credentials in the fixture's simulator, so a protected route now answers.
    EXPECT_EQ(get("/stats").status, 200);

    // Pairing again renames the device and retires the old token.
    const std::string again = link->pairingCode().generate().toStdString();
    EXPECT_EQ(besideLoop([&] { return phone->pair(again, std::string("phone-2"), std::string("Pixel 8")); }).status, 200);
    // Re-pairing the same device id invalidates the token handed out before.
    EXPECT_FALSE(link->trustedDevices().isValid(QString("phone-2"), QString::fromStdString(token)));
    EXPECT_EQ(await(state.db().select("SELECT name FROM devices")).at(0).text(u"name"), QString("Pixel 8"));
}

TEST_F(PhoneLinkApiTest, AnExpiredCodeIsRefusedAndStaysPending)
{
    qint64 now = 1'000'000;
    // Swaps in a generator on a local clock so the test can age the code past its lifetime.
    link->pairingCode() = PairingCode([&now] { return now; });
    const std::string code = link->pairingCode().generate().toStdString();
    // Exactly kLifetimeMs after generation the code already counts as expired.
    now += PairingCode::kLifetimeMs;
    EXPECT_EQ(anonymous(pairTarget(code, "&device_id=p")).status, 403);
    EXPECT_TRUE(link->pairingCode().isPending());
    EXPECT_FALSE(QFile::exists(flagPath()));
}

TEST_F(PhoneLinkApiTest, NoLogLineCarriesACodeOrAToken)
{
    QTemporaryDir logFolder;
    // The process log goes to a temporary folder so the written file can be searched afterwards.
    LogService log(logFolder.path());
    log.init();
    log.installAsProcessLog();
    const std::string code = link->pairingCode().generate().toStdString();
    // A wrong guess first, then the right code, so both paths have a chance to log.
    anonymous(pairTarget(code == "111111" ? "222222" : "111111", "&device_id=p"));
    besideLoop([&] { return phone->pair(code, std::string("phone-1")); });
    const QByteArray written = readFile(*log.logPath());
    // Proves the log captured the pairing, so the two absence checks below mean something.
    EXPECT_TRUE(written.contains("flag file scritto")); // the log did work
    EXPECT_FALSE(written.contains(QByteArray::fromStdString(code)));
    EXPECT_FALSE(written.contains(QByteArray::fromStdString(phone->credentials()->token)));
}

TEST_F(PhoneLinkApiTest, ThePhoneRefusesAPcWithAnotherCertificate)
{
    // Sixty-four zeros cannot match the real fingerprint, so the simulator throws after the
    // handshake, before it sends the request.
    PhoneSimulator impostorCheck("127.0.0.1", link->apiPort(), std::string(64, '0'));
    EXPECT_THROW(besideLoop([&] { return impostorCheck.get("/stats"); }), phonesim::FingerprintMismatch);
}

TEST_F(PhoneLinkApiTest, EveryRouteButPairingNeedsAPairedDevice)
{
    const phonesim::Credentials credentials = pairPhone();
    // A trivial thumbnail handler makes a 200 answer prove that the token check passed, without
    // the real worker.
    link->dispatcher().add(Route::Thumbnail, [](HttpRequest) -> QCoro::Task<HttpResponse> { co_return HttpResponse::json(1); });

    EXPECT_EQ(anonymous("/stats").status, 403);
    EXPECT_EQ(anonymous("/stats").body, R"({"error":"unauthorized"})");
    // No exemption for callers on this machine.
    EXPECT_EQ(anonymous("/thumbnail?id=x").status, 403);
    // Only the exact pairing path is exempt.
    EXPECT_EQ(anonymous("//pairing_code?code=1").status, 403);

    // The token with its first character changed.
    const std::string wrong = (credentials.token[0] == '0' ? "1" : "0") + credentials.token.substr(1);
    phone->setCredentials(phonesim::Credentials{credentials.deviceId, wrong});
    EXPECT_EQ(get("/stats").status, 403);
    // A valid token under another device id is refused: tokens are bound to their device.
    phone->setCredentials(phonesim::Credentials{"someone-else", credentials.token});
    EXPECT_EQ(get("/stats").status, 403);
    phone->setCredentials(credentials);
    EXPECT_EQ(get("/stats").status, 200);
    EXPECT_EQ(get("/thumbnail?id=x").body, "1");
    // Header names in any case.
    const Answer upper = besideLoop([&] {
        // An empty fingerprint turns pinning off, and no credentials are set, so the two headers
        // below are the only credentials sent.
        PhoneSimulator bare("127.0.0.1", link->apiPort(), "");
        return bare.request("GET", "/stats", {},
                            {{"X-Gavrello-Device-Id", credentials.deviceId}, {"X-GAVRELLO-TOKEN", credentials.token}});
    });
    EXPECT_EQ(upper.status, 200);
}

TEST_F(PhoneLinkApiTest, PathsAreMatchedAsThePhoneSendsThem)
{
    pairPhone();
    // A doubled leading slash and a query string are accepted. The loop below lists the shapes
    // that are not.
    EXPECT_EQ(get("//stats").status, 200);
    EXPECT_EQ(get("/stats?x=1").status, 200);
    for (const char* target : {"/nothing", "//thumbnails_batch", "///stats", "/stats/"}) {
        const Answer answer = get(target);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.body, "Not found") << target;
    }
    // Any method reaches a route.
    EXPECT_EQ(besideLoop([&] { return phone->request("DELETE", "/stats"); }).status, 200);
}

TEST_F(PhoneLinkApiTest, CatalogueRoutesAnswerFromTheCatalogue)
{
    pairPhone();
    // No copy exists before fillCatalogue, so the answer is 0.
    EXPECT_EQ(get("/last_sync?device_id=phone-1").body, R"({"last_sync":0})");
    fillCatalogue();

    // Four contents in all. Three are unsafe: every content except the one with copies on both the
    // PC and the backup.
    EXPECT_EQ(get("/stats").body, R"({"total":4,"unsafe":3})");
    // Parsed before comparing, so key order does not matter. Each hash maps to its number of
    // copies, and content 4, with none, is absent.
    EXPECT_EQ(get("/safety").json(), nlohmann::json::parse(R"({"safety":{"aaaaaaaaaaaaaaaaaaaa":3,
        "bbbbbbbbbbbbbbbbbbbb":1,"cccccccccccccccccccc":1}})"));
    EXPECT_EQ(get("/synced").body, R"({"synced":["aaaaaaaaaaaaaaaaaaaa"]})");
    EXPECT_EQ(get("/safe_status").body, R"({"safe_ids":["aaaaaaaaaaaaaaaaaaaa"]})");
    // The highest synced_at among phone copies is 4000, from 'android', above the 3000 of
    // 'phone-1'.
    EXPECT_EQ(get("/last_sync?device_id=phone-1").body, R"({"last_sync":4000})"); // 'android' counts too
    EXPECT_EQ(get("/last_sync").body, R"({"last_sync":4000})");

    const Answer volumes = get("/volumes");
    EXPECT_EQ(volumes.contentType, kJson);
    // Compared as text, so key order and the nulls for a missing alias, lastSeen and sizes are
    // part of what is checked.
    EXPECT_EQ(volumes.body,
              R"({"volumes":[{"id":"pc","label":"PC","alias":null,"type":"internal","rootPath":"/home/u","lastSeen":10,)"
              R"("totalSize":1000,"freeSize":500},{"id":"bk","label":"Backup","alias":"Disco","type":"removable",)"
              R"("rootPath":"/media/bk","lastSeen":null,"totalSize":null,"freeSize":null}]})");

    const nlohmann::json all = get("/files").json()["files"];
    // Five copies in all, and an empty volumeId filters nothing.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(get("/files?volumeId=").json()["files"].size(), 5u);
    // volumeId=pc keeps copies 11 and 15. 'vid' then matches only VID_3.mp4, so the search ignores
    // case. A null size stays null.
    EXPECT_EQ(get("/files?volumeId=pc&search=vid").body, R"({"files":[{"id":15,"fileHash":"cccccccccccccccccccc","name":"VID_3.mp4",)"
                               R"("path":"/home/u/Videos/VID_3.mp4","folder":"Videos","size":null,)"
                               R"("mediaType":"video","status":"local","volumeId":"pc"}]})");
    // "_" stays LIKE's any-character: IMG_ also finds IMGX2.
    EXPECT_EQ(get("/files?search=IMG_").json()["files"].size(), 4u);
    EXPECT_EQ(get("/files?search=Backup").json()["files"].size(), 1u); // the folder counts too
}

TEST_F(PhoneLinkApiTest, NeededMatchesByNameAndSizeAndOpensTheUploadBatch)
{
    pairPhone();
    fillCatalogue();
    // A short batch timeout lets the test wait for the batch to close on its own.
    state.setUploadBatchTimeout(100ms);
    const std::string body = R"({"files":[
        {"id":"p1","name":"IMG_1.jpg","size":100},
        {"id":"p2","name":"IMGX2.jpg","size":200},
        {"id":"p3","name":"renamed.jpg","size":100},
        {"id":"p4","name":"VID_3.mp4","size":null}]})";
    const Answer answer = post("/needed", body);
    // p1 matches IMG_1.jpg with a PC copy. p4 matches VID_3.mp4, whose size is null on both sides.
    // p2 exists only as a phone copy and p3 matches no name, so two files are expected.
    EXPECT_EQ(answer.body, R"({"needed":["p2","p3"]})"); // a phone-only copy and another name are needed
    EXPECT_TRUE(state.isReceiving());
    EXPECT_EQ(state.receivedCount(), 0);
    EXPECT_EQ(state.expectedCount(), 2);

    // Nothing needed leaves the batch alone; the timer ends it.
    EXPECT_EQ(post("/needed", R"({"files":[{"id":"p1","name":"IMG_1.jpg","size":100}]})").body, R"({"needed":[]})");
    // A request that needs nothing leaves the expected count of the open batch untouched.
    EXPECT_EQ(state.expectedCount(), 2);
    // Three times the 100 ms timeout, so the batch has closed by now.
    await(QCoro::sleepFor(300ms));
    EXPECT_FALSE(state.isReceiving());

    // None of these bodies holds a files array of objects with a string id: empty, an array root,
    // an object, a number, a missing id, a numeric id. Each gets the same refusal.
    for (const char* bad : {"", "[]", R"({"files":{}})", R"({"files":[1]})", R"({"files":[{"name":"a","size":1}]})",
                            R"({"files":[{"id":3,"name":"a","size":1}]})"}) {
        const Answer refused = post("/needed", bad);
        EXPECT_EQ(refused.status, 500) << bad;
        EXPECT_EQ(refused.body, R"({"needed":[]})") << bad;
        EXPECT_EQ(refused.contentType, kText) << bad;
    }
}

TEST_F(PhoneLinkApiTest, ACatalogueFailureGetsEachRoutesOwnAnswer)
{
    pairPhone();
    state.db().shutdown(); // every later statement fails
    struct Case {
        std::string target;
        int status;
        std::string body;
        const char* contentType;
    };
    // Failures differ by route. Four routes answer 500 in text/plain with an empty result, while
    // /safety and /last_sync answer 200 JSON with empty defaults.
    const Case cases[] = {
        {"/synced", 500, R"({"synced":[]})", kText},
        {"/volumes", 500, R"({"volumes":[]})", kText},
        {"/files", 500, R"({"files":[]})", kText},
        {"/stats", 500, R"({"total":0,"unsafe":0})", kText},
        {"/safety", 200, R"({"safety":{}})", kJson},
        {"/last_sync?device_id=x", 200, R"({"last_sync":0})", kJson},
    };
    for (const Case& c : cases) {
        const Answer answer = get(c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
        EXPECT_EQ(answer.contentType, c.contentType) << c.target;
    }
    const Answer needed = post("/needed", R"({"files":[]})");
    EXPECT_EQ(needed.status, 500);
    EXPECT_EQ(needed.body, R"({"needed":[]})");
    const Answer safe = get("/safe_status");
    EXPECT_EQ(safe.status, 500);
    // Only a non-empty body is required; its text is not pinned.
    EXPECT_FALSE(safe.body.empty()); // the error's own text

    // Pairing is not caught: the generic failure, after the code was consumed.
    const std::string code = link->pairingCode().generate().toStdString();
    const Answer pairing = anonymous(pairTarget(code, "&device_id=p"));
    EXPECT_EQ(pairing.status, 500);
    EXPECT_EQ(pairing.body, "Internal Server Error");
    // The code is gone even though the answer is a failure.
    EXPECT_FALSE(link->pairingCode().isPending());
}

TEST_F(PhoneLinkApiTest, DiscoveryAnswersOnlyAPairedPhonesPing)
{
    const phonesim::Credentials credentials = pairPhone();
    // The discovery port is optional; the fixture's link must have one for this test.
    ASSERT_TRUE(link->discoveryPort());
    const quint16 port = *link->discoveryPort();
    const auto ping = [&](const nlohmann::json& datagram, std::chrono::milliseconds wait) {
        return besideLoop([&] { return PhoneSimulator::ping("127.0.0.1", port, datagram, wait); });
    };
    // A valid ping gets a pong that names this machine by its host name.
    const auto pong = ping(PhoneSimulator::pingDatagram(credentials), 3000ms);
    ASSERT_TRUE(pong);
    EXPECT_EQ(nlohmann::json::parse(*pong)["type"], "gavrello_pong");
    EXPECT_EQ(QString::fromStdString(nlohmann::json::parse(*pong)["deviceName"]), QHostInfo::localHostName());

    // A wrong token, a pong sent to the server, and bytes that are not JSON each go unanswered.
    // The short 400 ms wait is how silence is detected.
    EXPECT_FALSE(ping(PhoneSimulator::pingDatagram({credentials.deviceId, "wrong"}), 400ms));
    EXPECT_FALSE(ping({{"type", "gavrello_pong"}, {"deviceName", "x"}}, 400ms));
    EXPECT_FALSE(ping("garbage \xff", 400ms));
    // Still answering after the junk.
    EXPECT_TRUE(ping(PhoneSimulator::pingDatagram(credentials), 3000ms));
}

TEST_F(PhoneLinkApiTest, TheLoopbackServerServesOnlyTheProgramsOwnPages)
{
    link->dispatcher().add(Route::Thumbnail, [](HttpRequest) -> QCoro::Task<HttpResponse> { co_return HttpResponse::json(1); });
    const std::string key = "key=" + link->localKey().toStdString();

    // Without the key, or with a wrong one, the loopback server refuses.
    EXPECT_EQ(local("/thumbnail?id=x").status, 403);
    EXPECT_EQ(local("/thumbnail?id=x&key=wrong").status, 403);
    EXPECT_EQ(local("/thumbnail?id=x&" + key).body, "1");
    EXPECT_EQ(local("/thumbnail?id=x&" + key, {{"Host", "localhost:" + std::to_string(link->localPort())}}).body, "1");
    // A page of another site, reaching us through a rebound name.
    EXPECT_EQ(local("/thumbnail?id=x&" + key, {{"Host", "evil.example:" + std::to_string(link->localPort())}}).status, 403);
    // The phone's routes are not here, even with the key.
    for (const std::string target : {"/stats?", "/pairing_code?code=1&", "/merge?", "/nothing?"}) {
        const Answer answer = local(target + key);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.body, "Not found") << target;
    }
}

TEST(PhoneLinkStartup, TheStartUpStepBringsTheLinkUpFromTheDataFolder)
{
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    AppState state{platform.platform, prompts, nullptr};
    // Free ports are chosen before start-up. The API port check below expects the port to come
    // from GAVRELLO_API_PORT.
    test::useFreePorts();
    const QString dataFolder = platform.folders.dataFolder();
    QDir().mkpath(dataFolder);
    // The step must load this preference into the state, as the skipWhatsapp check below shows.
    QFile prefs(dataFolder + "/scan_prefs.json");
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
    prefs.write(R"({"skip_whatsapp":false})");
    prefs.close();

    // Runs the start-up step through the StartupSteps view of the state, as the application would.
    await(static_cast<StartupSteps&>(state).initSecurityAndServers());
    ASSERT_NE(state.phoneLink(), nullptr);
    EXPECT_EQ(state.appDataDir(), dataFolder);
    EXPECT_TRUE(QFile::exists(dataFolder + "/gavrello_cert.pem"));
    EXPECT_FALSE(state.skipWhatsapp());
    EXPECT_EQ(state.phoneLink()->apiPort(), qEnvironmentVariable("GAVRELLO_API_PORT").toUInt());

    // The code comes from AppState rather than the link. A separate simulator pins the certificate
    // the step just created.
    const QString code = state.generatePairingCode();
    PhoneSimulator phone("127.0.0.1", state.phoneLink()->apiPort(),
                         state.phoneLink()->identity().fingerprint.toStdString());
    EXPECT_EQ(besideLoop([&] { return phone.pair(code.toStdString(), std::string("p")); }).status, 200);
}

} // namespace
