// Every test process gets a HOME and XDG folders of its own, so nothing touches the real
// user's files and tests can run side by side.

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // A death test's child runs this main again: it shares its parent's folders.
    const bool child = qEnvironmentVariableIsSet("GAVRELLO_TEST_HOME");
    char home[] = "/tmp/gavrello-test-XXXXXX";
    if (child)
        qstrncpy(home, qgetenv("GAVRELLO_TEST_HOME").constData(), sizeof home);
    else if (!mkdtemp(home))
        return 2;
    setenv("GAVRELLO_TEST_HOME", home, 1);
    const QString root = QString::fromLocal8Bit(home);
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", QFile::encodeName(root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", QFile::encodeName(root + "/.cache").constData(), 1);
    setenv("TMPDIR", home, 1);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gavrello"));
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int result = RUN_ALL_TESTS();
    if (!child)
        QDir(root).removeRecursively();
    return result;
}
