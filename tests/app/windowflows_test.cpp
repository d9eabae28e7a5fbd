// The main window's own flows, driven as the window drives them, with scripted answers.

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "catalogue/appdatabase.h"
#include "indexing/toolfixtures.h"
#include "phonelink/freeports.h"
#include "phonelink/phonelink.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace gavrello;
using namespace std::chrono_literals;
using test::await;

namespace {

// Each test gets a fresh fixture. ScriptedPrompts records every question in asked and takes its
// replies from answers in order. AppState is built on the test platform and those prompts, with a
// null third argument.
class WindowFlowsTest : public testing::Test {
protected:
    test::TestPlatform platform;
    test::ScriptedPrompts prompts;
    // Members are constructed in declaration order, so platform and prompts already exist when the
    // state's initializer uses them.
    AppState state{platform.platform, prompts, nullptr};

    // Flag files and scan_prefs.json are looked for under state.appDataDir() through this helper.
    QString dataFile(const QString& name) const { return state.appDataDir() + "/" + name; }

    // Keeps the labels in the order the question lists them, so comparing with a QStringList
    // checks the buttons' order as well as their text.
    static QStringList labelsOf(const Question& question)
    {
        QStringList labels;
        for (const PromptButton& button : question.buttons)
            labels << button.label;
        return labels;
    }

    // A volume whose scan root holds one photo.
    void addVolumeWithAPhoto(const QString& id, bool isBackup)
    {
        // The file contents include the id, so two volumes give two different photos rather than
        // one duplicate. The scan test counts two mapped files.
        const QString root = platform.homePath() + "/" + id;
        test::writeFile(root + "/IMG_" + id + ".jpg", "picture of " + id.toUtf8());
        Volume volume;
        volume.id = id;
        volume.label = id;
        volume.type = "removable";
        volume.rootPath = root;
        // scanFrom equals the root, so a scan walks the whole folder that holds the photo.
        volume.scanFrom = root;
        volume.isBackup = isBackup;
        await(state.db().insertVolume(volume));
    }

    int mappedFiles()
    {
        // COUNT(*) returns one row with one column, so the first value of the first row is the
        // count. The optional from toInteger is dereferenced.
        return int(*await(state.db().select("SELECT COUNT(*) FROM mapped_files")).front().values().front().toInteger());
    }
};

TEST_F(WindowFlowsTest, AManualScanAsksHowAndScansEveryVolumeWithTheMapAway)
{
    addVolumeWithAPhoto("stick", false);
    addVolumeWithAPhoto("backup", true);

    // Dismissed: nothing runs and the map comes back.
    prompts.answers = {std::nullopt};
    // The dismissed question ends the flow before any scan starts, so exactly one question is
    // recorded and no file is mapped.
    await(state.runManualScan());
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, "Scansiona volumi");
    EXPECT_EQ(labelsOf(prompts.asked[0]), QStringList({"Tutti i file", "Trova nuovi file"}));
    EXPECT_FALSE(state.mapHidden());
    EXPECT_EQ(mappedFiles(), 0);

    // Nobody answers: after the countdown only new files are looked for, on every volume.
    prompts.answers = {test::ScriptedPrompts::kLetTimeRunOut};
    bool hiddenWhileScanning = false;
    // The map is sampled only at the moment isScanning turns true, which shows it is hidden during
    // the scan. By the end both flags are false again.
    QObject::connect(&state, &AppState::isScanningChanged, &state, [&] {
        if (state.isScanning())
            hiddenWhileScanning = state.mapHidden();
    });
    await(state.runManualScan());
    EXPECT_TRUE(hiddenWhileScanning);
    EXPECT_FALSE(state.isScanning());
    EXPECT_FALSE(state.mapHidden());
    // Two rows means the backup volume was scanned too, one photo per volume.
    EXPECT_EQ(mappedFiles(), 2);
    // Gives tasks started detached up to two seconds to finish before the fixture is destroyed.
    drainDetachedTasks(2s);
}

TEST_F(WindowFlowsTest, TheThumbnailsButtonStopsARunningGenerationWithoutAsking)
{
    // With generation marked running, pressing the button only raises the cancel request. The
    // empty asked list shows no question was put.
    state.setThumbGenRunning(true);
    state.pressThumbnailsButton();
    EXPECT_TRUE(state.thumbGenCancelRequested());
    EXPECT_TRUE(prompts.asked.empty());

    state.setThumbGenRunning(false);
    // Declining the offer must leave generation stopped and the map shown. The text is checked
    // only at its start and end.
    prompts.answers = {QStringLiteral("no")};
    await(state.offerThumbnailPreGeneration());
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, "Pre-genera miniature");
    EXPECT_TRUE(prompts.asked[0].text.startsWith("La produzione delle miniature è un'operazione"));
    EXPECT_TRUE(prompts.asked[0].text.endsWith("Puoi interrompere in qualsiasi momento e riprendere più tardi."));
    EXPECT_EQ(labelsOf(prompts.asked[0]), QStringList({"Annulla", "Avvia"}));
    EXPECT_FALSE(state.mapHidden());
    EXPECT_FALSE(state.thumbGenRunning());
}

TEST_F(WindowFlowsTest, TheAgreementIsAskedUntilAcceptedAndRefusingEndsTheProgram)
{
    // showEulaIfNeeded is reached through the StartupSteps base that AppState is bound to here.
    StartupSteps& steps = state;
    // Counts quitRequested emissions; a refusal must emit exactly one.
    QSignalSpy quit(&state, &AppState::quitRequested);
    prompts.answers = {QStringLiteral("no")};
    await(steps.showEulaIfNeeded());
    ASSERT_EQ(prompts.asked.size(), 1u);
    const Question& agreement = prompts.asked[0];
    EXPECT_EQ(agreement.title, "Contratto di licenza");
    EXPECT_EQ(labelsOf(agreement), QStringList({"Rifiuto", "Accetto"}));
    // Not dismissible, so the agreement can only end through one of its two buttons.
    EXPECT_FALSE(agreement.dismissible);
    // Each of sections 1 to 10 must begin a line as "N. ", which is checked by looking for a
    // newline, the number, a dot and a space.
    for (int section = 1; section <= 10; ++section)
        EXPECT_TRUE(agreement.text.contains(QString("\n%1. ").arg(section))) << section;
    EXPECT_EQ(quit.count(), 1);
    // A refusal writes no flag, so the next start asks again.
    EXPECT_FALSE(QFile::exists(dataFile("eula_accepted.flag")));
}

TEST_F(WindowFlowsTest, AnAcceptedAgreementIsNotAskedAgain)
{
    StartupSteps& steps = state;
    prompts.answers = {QStringLiteral("yes")};
    await(steps.showEulaIfNeeded());
    QFile flag(dataFile("eula_accepted.flag"));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    // The flag holds an ISO date-time. Only that it parses as valid is checked.
    EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(flag.readAll()), Qt::ISODate).isValid());
    // The second call finds the flag and asks nothing, so asked stays at one.
    await(steps.showEulaIfNeeded());
    EXPECT_EQ(prompts.asked.size(), 1u);
}

TEST_F(WindowFlowsTest, PairingShowsTheInformationOnceThenTheCodeUntilThePhoneHasPaired)
{
    // Ports are chosen before the servers start, so initSecurityAndServers binds ports that are
    // not in use.
    test::useFreePorts();
    StartupSteps& steps = state;
    // Starting the servers creates the phone link that the pairing flow and the assertions below
    // need.
    await(steps.initSecurityAndServers());
    ASSERT_NE(state.phoneLink(), nullptr);

    // "Chiudi" on the information: no flag, no pairing dialog, the map is back.
    prompts.answers = {QStringLiteral("no")};
    // The single scripted answer goes to the information question. The pairing card is never
    // reached.
    await(state.openPairingDialog());
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, "Prima di accoppiare — leggi questo");
    EXPECT_EQ(labelsOf(prompts.asked[0]), QStringList({"Chiudi", "Ho capito, procedi"}));
    EXPECT_TRUE(prompts.pairings.empty());
    EXPECT_FALSE(state.mapHidden());
    EXPECT_FALSE(QFile::exists(dataFile("onboarding_shown.flag")));

    // Confirmed: the dialog opens with a fresh code; the phone pairs, the route leaves the
    // flag file, and the dialog closes by itself.
    prompts.answers = {QStringLiteral("yes")};
    bool finished = false;
    // openPairingDialog does not return while the dialog is open, so it runs detached and the test
    // polls. The coroutine takes pointers as parameters rather than lambda captures, because
    // captures would dangle once the temporary lambda is gone.
    startDetached([](AppState* s, bool* done) -> QCoro::Task<> {
        co_await s->openPairingDialog();
        *done = true;
    }(&state, &finished));
    // Waits up to five seconds for the pairing card to be shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.pairingOpen; }, 5000));
    EXPECT_TRUE(state.mapHidden());
    ASSERT_EQ(prompts.pairings.size(), 1u);
    const PairingCard card = prompts.pairings[0];
    EXPECT_EQ(card.code.size(), 6);
    const QByteArray payload = card.payload.toUtf8();
    // Key order is checked on the raw bytes (ip, then port, then code, then fp) because a parsed
    // QJsonObject does not keep the source order.
    EXPECT_LT(payload.indexOf("\"ip\""), payload.indexOf("\"port\""));
    EXPECT_LT(payload.indexOf("\"port\""), payload.indexOf("\"code\""));
    EXPECT_LT(payload.indexOf("\"code\""), payload.indexOf("\"fp\""));
    const QJsonObject json = QJsonDocument::fromJson(payload).object();
    EXPECT_EQ(json.value("port").toInt(), state.phoneLink()->apiPort());
    EXPECT_EQ(json.value("code").toString(), card.code);
    EXPECT_EQ(json.value("fp").toString(), state.phoneLink()->identity().fingerprint);
    EXPECT_EQ(json.value("fp").toString().size(), 64);
    EXPECT_FALSE(json.value("ip").toString().isEmpty());
    // The onboarding flag is already written once the information is confirmed, before any phone
    // has paired.
    EXPECT_EQ(QFile(dataFile("onboarding_shown.flag")).open(QIODevice::ReadOnly), true);

    // The flow watches for gavrello_paired.flag in the temp folder. Writing it must close the
    // dialog, end the coroutine and remove the file.
    const QString flag = platform.folders.temp() + "/gavrello_paired.flag";
    test::writeFile(flag, "paired");
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 2000));
    EXPECT_FALSE(prompts.pairingOpen);
    EXPECT_FALSE(QFile::exists(flag));
    EXPECT_FALSE(state.mapHidden());

    // The information is not shown again.
    prompts.answers.clear();
    // No answers are queued, and asked stays at two, which proves the information question is
    // skipped now that its flag exists.
    startDetached(state.openPairingDialog());
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompts.pairingOpen; }, 5000));
    EXPECT_EQ(prompts.asked.size(), 2u);
    // Closes the card from the prompts side so the detached call can return before draining.
    prompts.closePairing();
    drainDetachedTasks(2s);
    EXPECT_FALSE(state.mapHidden());
}

TEST_F(WindowFlowsTest, TheProgressRowsSayWhatRuns)
{
    // The first-run wording shows only the count. Once first-run is off, the volume label appears
    // and the count of 42 carries over.
    state.setFirstRunScan(true);
    state.setScanFileCount(42);
    EXPECT_EQ(state.scanProgressText(), "Scansione iniziale... 42 file");
    state.setFirstRunScan(false);
    state.setScanVolumeLabel("/media/FOTO");
    EXPECT_EQ(state.scanProgressText(), "Scansione volume /media/FOTO... 42 file");

    struct Case {
        int done;
        int total;
        const char* text;
    };
    // Percentages round to the nearest integer: 1/3 is 33.3, giving 33, and 2/3 is 66.7, giving
    // 67. A total of 0 gives the plain wording with no division. Note the two spaces before the
    // parenthesis.
    for (const Case& c : {Case{0, 0, "Backup in corso..."}, Case{1, 3, "Backup: 1 / 3  (33%)"},
                          Case{2, 3, "Backup: 2 / 3  (67%)"}, Case{7, 7, "Backup: 7 / 7  (100%)"}}) {
        state.setBackupDone(c.done);
        state.setBackupTotal(c.total);
        EXPECT_EQ(state.backupProgressText(), c.text);
    }
}

TEST_F(WindowFlowsTest, TheHelpDialogsSwitchIsSavedAndTheMapComesBackWhenItCloses)
{
    // The map is hidden first, so closing the help has something to bring back.
    await(state.hideMapAndWait());
    state.setHelpOpen(true);
    // Saving changes the in-memory value and writes scan_prefs.json.
    state.saveSkipWhatsapp(false);
    EXPECT_FALSE(state.skipWhatsapp());
    QFile prefs(dataFile("scan_prefs.json"));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    // The whole file must equal an object with this single key.
    EXPECT_EQ(QJsonDocument::fromJson(prefs.readAll()).object(), QJsonObject({{"skip_whatsapp", false}}));
    state.closeHelp();
    EXPECT_FALSE(state.helpOpen());
    EXPECT_FALSE(state.mapHidden());
    EXPECT_EQ(state.logFilePath(), "non disponibile"); // this state has no log service
}

TEST_F(WindowFlowsTest, TheMapPageFetchesThumbnailsWithThisRunsKey)
{
    // Before the servers start, the page URL has no query at all.
    EXPECT_EQ(state.mapPageUrl(), "qrc:/map/index.html");
    test::useFreePorts();
    StartupSteps& steps = state;
    await(steps.initSecurityAndServers());
    // The thumbs value is itself a URL with its own ? and =. Full decoding gives it back as the
    // plain local address carrying this run's port and key.
    const QString thumbs = QUrlQuery(QUrl(state.mapPageUrl())).queryItemValue("thumbs", QUrl::FullyDecoded);
    EXPECT_EQ(thumbs, QString("http://localhost:%1/thumbnail?key=%2")
                          .arg(state.phoneLink()->localPort())
                          .arg(state.phoneLink()->localKey()));
}

} // namespace
