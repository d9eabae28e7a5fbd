/*
 * Builds a fixture on VolumesTest with the PC volume and one backup volume "b1" whose drive is
 * plugged in. It then offers helpers to run a backup into b1, to read back the copies the database
 * recorded with their content hashes, to read files, and to set their modification times. Tests
 * usually call backup() and then compare copiesOn() and the files on disk with what they expect.
 */
#pragma once

#include "safety/backuprun.h"
#include "volumes/volumesfixture.h"

#include <QDateTime>
#include <QSignalSpy>

namespace gavrello::test {

// The PC's catalogue and a backup drive plugged in, whose backup folder is "Backup".
class BackupTest : public VolumesTest {
protected:
    // The backup folder lies inside the drive's root, so files written under backupPath are on
    // that drive.
    Drive backupDrive = drive("BACKUP", "B1", "BACKUP");
    QString backupPath = backupDrive.rootPath + "/Backup";

    void SetUp() override
    {
        pcVolume();
        addBackupVolume("b1", backupDrive, backupPath);
        plug(backupDrive);
    }

    // The volume scans from, and backs up into, the same folder. That folder is created first, so
    // it exists before any run.
    void addBackupVolume(const QString& id, const Drive& drive, const QString& path)
    {
        Volume volume;
        volume.id = id;
        volume.label = drive.volumeName + " (backup)";
        volume.type = drive.type;
        volume.rootPath = drive.rootPath;
        volume.serialNumber = drive.serialNumber;
        volume.scanFrom = path;
        volume.isBackup = true;
        volume.backupPath = path;
        QDir().mkpath(path);
        addVolume(volume);
    }

    // Runs one backup into b1 to its end, with default chunking unless a test passes its own;
    // await rethrows any failure of the run.
    void backup(BackupChunking chunking = {})
    {
        BackupRun run(*state, "b1", backupPath, chunking);
        await(run.run());
    }

    // Path → hash of the copies recorded on a volume.
    QMap<QString, QString> copiesOn(const QString& volumeId)
    {
        QMap<QString, QString> copies;
        // The join on mapped_files turns each copy row into path and content hash, so two paths
        // holding one content appear as two entries.
        for (const SqlRow& row : await(state->db().select(
                 "SELECT fc.path, mf.hash FROM file_copies fc JOIN mapped_files mf ON mf.id = fc.mapped_file_id "
                 "WHERE fc.volume_id = ?",
                 {volumeId})))
            copies.insert(*row.text(u"path"), *row.text(u"hash"));
        return copies;
    }

    QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        // An unreadable file yields a marker text instead of empty bytes, so a failed read shows
        // in the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // A failing ASSERT here only returns from this helper; the calling test goes on.
    static void setModified(const QString& path, const QDateTime& time)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    // A folder outside the user's home.
    QString outside(const QString& relative) const { return mounts.filePath("altro/" + relative); }
};

} // namespace gavrello::test
