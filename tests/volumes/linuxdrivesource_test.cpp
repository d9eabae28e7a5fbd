// A real plug-in: an ext4 or FAT image with a label, mounted through a loop device, must appear
// as a new drive with its own UUID and label. Mounting needs root and loop devices; where they
// are not there the tests say so and are skipped.

#include "indexing/logcapture.h"
#include "platform/linuxdrivesource.h"
#include "support/awaittask.h"
#include "support/scriptedprompts.h"
#include "support/testplatform.h"
#include "app/appstate.h"
#include "catalogue/appdatabase.h"
#include "volumes/volumewatcher.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace gavrello;
using test::await;

namespace {

const QString kLabel = QStringLiteral("GAVTEST");
constexpr qint64 kImageBytes = 8 * 1024 * 1024;

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Runs a tool; its standard output, or none with `why` set.
std::optional<QString> run(const QString& name, const QStringList& arguments, QString* why)
{
    QProcess process;
    process.start(tool(name), arguments);
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *why = name + " " + arguments.join(' ') + ": " + QString::fromLocal8Bit(process.readAllStandardError()).trimmed()
            + process.errorString();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// How to make a filesystem with a label on an image.
struct Filesystem {
    QString mkfs;
    QStringList options; // the image's path follows them
};

// Names the case in test output.
void PrintTo(const Filesystem& filesystem, std::ostream* out)
{
    *out << filesystem.mkfs.toStdString();
}

const Filesystem kExt4{QStringLiteral("mkfs.ext4"), {"-q", "-F", "-L", kLabel}};
// A USB stick or an SD card as it comes: its "UUID" is the FAT volume serial, "ABCD-1234".
const Filesystem kVfat{QStringLiteral("mkfs.vfat"), {"-n", kLabel}};

// A labelled filesystem image mounted through a loop device for as long as it lives.
class LoopDrive {
public:
    explicit LoopDrive(Filesystem filesystem = kExt4)
        : m_filesystem(std::move(filesystem))
    {
    }

    // Empty when it could not be mounted: the reason.
    QString mount()
    {
        if (::geteuid() != 0)
            return QStringLiteral("mounting needs root");
        if (tool(m_filesystem.mkfs).isEmpty() || tool("mount").isEmpty() || tool("blkid").isEmpty())
            return m_filesystem.mkfs + QStringLiteral(", mount or blkid is missing");
        const QString image = m_imageFolder.filePath("drive.img");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(kImageBytes))
            return QStringLiteral("cannot make the image");
        file.close();
        QString why;
        if (!run(m_filesystem.mkfs, m_filesystem.options + QStringList{image}, &why))
            return why;
        const std::optional<QString> uuid = run("blkid", {"-s", "UUID", "-o", "value", image}, &why);
        if (!uuid)
            return why;
        m_uuid = *uuid;
        // Not below /tmp: the system's own folders are not drives of the user.
        QByteArray mountPoint = "/mnt/gavrello-plug-XXXXXX";
        if (!::mkdtemp(mountPoint.data()))
            return QStringLiteral("cannot make a mount point below /mnt");
        m_mountPoint = QString::fromLocal8Bit(mountPoint);
        if (!run("mount", {"-o", "loop", image, m_mountPoint}, &why))
            return why;
        m_mounted = true;
        return {};
    }

    ~LoopDrive()
    {
        QString why;
        if (m_mounted)
            run("umount", {m_mountPoint}, &why);
        if (!m_mountPoint.isEmpty())
            QDir().rmdir(m_mountPoint);
    }

    const QString& mountPoint() const { return m_mountPoint; }
    const QString& uuid() const { return m_uuid; }

private:
    Filesystem m_filesystem;
    QTemporaryDir m_imageFolder;
    QString m_mountPoint;
    QString m_uuid;
    bool m_mounted = false;
};

#define MOUNT_OR_SKIP(drive)                                                                                           \
    if (const QString why = (drive).mount(); !why.isEmpty())                                                           \
    GTEST_SKIP() << "A loop image cannot be mounted here (" << why.toStdString()                                      \
                 << "); the real plug-in test needs root and loop devices."

class LinuxDriveSourceTest : public testing::TestWithParam<Filesystem> {};

TEST_P(LinuxDriveSourceTest, AMountedImageIsADriveWithItsUuidAndLabel)
{
    const LinuxDriveSource source;
    const std::vector<Drive> before = source.listDrives();
    LoopDrive loop(GetParam());
    MOUNT_OR_SKIP(loop);

    const std::vector<Drive> drives = source.listDrives();
    ASSERT_EQ(drives.size(), before.size() + 1);
    const auto plugged = std::find_if(drives.begin(), drives.end(),
                                      [&](const Drive& drive) { return drive.rootPath == loop.mountPoint(); });
    ASSERT_NE(plugged, drives.end());
    EXPECT_EQ(plugged->serialNumber, loop.uuid());
    EXPECT_EQ(plugged->volumeName, kLabel);
    // A loop device is no USB or SD device.
    EXPECT_EQ(plugged->type, "internal");
    EXPECT_GT(plugged->totalSize, 0);
    EXPECT_LE(plugged->totalSize, kImageBytes);
    EXPECT_GT(plugged->freeSize, 0);
    EXPECT_LE(plugged->freeSize, plugged->totalSize);
}

INSTANTIATE_TEST_SUITE_P(Filesystems, LinuxDriveSourceTest, testing::Values(kExt4, kVfat),
                         [](const testing::TestParamInfo<Filesystem>& info) {
                             return info.param.mkfs.section('.', 1).toStdString();
                         });

TEST(LinuxDriveSource, PluggingItInAsksWhatItIsFor)
{
    test::LogCapture log;
    test::TestPlatform test;
    LinuxDriveSource drives;
    Platform platform{test.folders, test.preferences, test.loginStartup, test.opener, test.idle, drives};
    test::ScriptedPrompts prompts;
    prompts.answers = {QStringLiteral("ignore")};
    AppState state(platform, prompts, nullptr);

    // The drives already there are known; whatever they are, they are not asked about here.
    QStringList present;
    for (const Drive& drive : drives.listDrives())
        present << drive.rootPath;
    state.setKnownDrives(present);

    LoopDrive loop;
    MOUNT_OR_SKIP(loop);
    await(state.volumeWatcher().scanVolumes());

    EXPECT_TRUE(log.contains("Nuovi drive rilevati: [" + loop.mountPoint() + "]"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !await(state.db().volumes()).empty(); }, 5000));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked.front().title, "Disco " + kLabel + " (" + loop.mountPoint() + ") rilevato");
    const Volume volume = await(state.db().volumes()).front();
    EXPECT_EQ(volume.serialNumber, loop.uuid());
    EXPECT_EQ(volume.rootPath, loop.mountPoint());
    EXPECT_TRUE(volume.ignored);
}

} // namespace
