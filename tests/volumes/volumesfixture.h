/*
 * Builds a full app state on a test platform whose drives are folders under a temporary mount
 * folder, with prompts answered from a script and log output captured. Helpers plug and unplug
 * drives, run the watcher's first pass or a single poll, and await the database calls that tests
 * check against. Each helper awaits its task, while settle and waitFor cover work that answers
 * start in the background.
 */
#pragma once

#include "app/appstate.h"
#include "app/detachedtask.h"
#include "catalogue/appdatabase.h"
#include "catalogue/queries.h"
#include "indexing/quickhash.h"
#include "indexing/logcapture.h"
#include "indexing/toolfixtures.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"
#include "volumes/volumeregistry.h"
#include "volumes/volumewatcher.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace gavrello::test {

// A program with drives that are folders: plug one in, poll, and see what the user is asked
// and what the catalogue holds.
class VolumesTest : public testing::Test {
protected:
    LogCapture log;
    TestPlatform platform;
    ScriptedPrompts prompts;
    QTemporaryDir mounts;
    // Members are built in declaration order, so the log capture, platform, prompts and mount
    // folder exist before the app state that uses them, and are destroyed after it.
    std::unique_ptr<AppState> state = std::make_unique<AppState>(platform.platform, prompts, nullptr);

    // A drive mounted below the test's mount folder, whose root exists.
    Drive drive(const QString& mountName, const QString& serial, const QString& label = {},
                const QString& type = QStringLiteral("removable"), qint64 size = 64'000'000'000)
    {
        Drive drive;
        // Each mount name is a subfolder of the temporary folder, so reusing a name reuses the
        // same folder.
        drive.rootPath = mounts.filePath(mountName);
        QDir().mkpath(drive.rootPath);
        drive.type = type;
        drive.serialNumber = serial;
        drive.volumeName = label;
        drive.totalSize = size;
        // Free space is half the size; for example, 64,000,000,000 gives 32,000,000,000.
        drive.freeSize = size / 2;
        return drive;
    }

    void plug(const Drive& drive) { platform.drives.plug(drive); }
    void unplug(const Drive& drive) { platform.drives.unplug(drive.rootPath); }
    void initialPass() { await(state->volumeWatcher().initialPass()); }
    void poll() { await(state->volumeWatcher().scanVolumes()); }

    // Lets everything started in the background end (questions left open excepted).
    void settle() { drainDetachedTasks(std::chrono::milliseconds(300)); }

    // Runs the Qt event loop until the condition holds or the time limit (5 seconds by default)
    // passes, and returns whether the condition held.
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) { return QTest::qWaitFor(condition, ms); }

    std::vector<Volume> volumes() { return await(state->db().volumes()); }

    std::optional<Volume> volume(const QString& id)
    {
        return await(state->db().volumeWhere("id = ?", {id}));
    }

    void addVolume(const Volume& volume) { await(state->db().insertVolume(volume)); }

    // A volume of the PC that holds the catalogued files.
    Volume pcVolume(const QString& id = QStringLiteral("pc"))
    {
        Volume volume;
        volume.id = id;
        volume.label = QStringLiteral("PC");
        volume.type = QStringLiteral("internal");
        volume.rootPath = QStringLiteral("/");
        volume.scanFrom = platform.homePath();
        addVolume(volume);
        return volume;
    }

    // Writes a file and catalogues it with a copy on `volumeId`; returns its identity hash.
    QString catalogueFile(const QString& path, const QByteArray& content, const QString& volumeId = QStringLiteral("pc"),
                          const QString& mediaType = queries::kPhoto, const QString& status = queries::kStatusLocal)
    {
        writeFile(path, content);
        // quickHash is given the path and the number of bytes written.
        const QString hash = quickHash(path, content.size());
        const QString name = QFileInfo(path).fileName();
        await(state->db().transaction([=](SqlConnection& c) {
            queries::upsertMappedFile(c, {hash, name, qint64(content.size()), 1, std::nullopt, std::nullopt, mediaType, "pc"});
            // The copy's folder is the name of the file's parent directory; for example, Pictures
            // for .../Pictures/a.jpg.
            queries::insertVolumeCopyByHash(c, hash, {volumeId, path, QFileInfo(path).dir().dirName(), status, 1});
        }));
        return hash;
    }

    qint64 count(const QString& sql)
    {
        // Expects the query to return at least one row whose first value is an integer, and
        // returns that value.
        return *await(state->db().select(sql)).front().values().front().toInteger();
    }

    // Collects the titles of all questions asked so far, in the order they were asked.
    QStringList titlesAsked() const
    {
        QStringList titles;
        for (const Question& question : prompts.asked)
            titles << question.title;
        return titles;
    }

    static QStringList labelsOf(const Question& question)
    {
        QStringList labels;
        for (const PromptButton& button : question.buttons)
            labels << button.label;
        return labels;
    }
};

} // namespace gavrello::test
