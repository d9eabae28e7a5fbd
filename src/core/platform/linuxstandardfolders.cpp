/*
 * Answers each standard folder with Qt's writable location for it, passed through cleanPath so
 * that redundant separators and "." or ".." parts do not make equal folders differ as strings.
 */
#include "platform/linuxstandardfolders.h"

#include <QDir>
#include <QStandardPaths>

namespace gavrello {

namespace {
QString writable(QStandardPaths::StandardLocation location)
{
    return QDir::cleanPath(QStandardPaths::writableLocation(location));
}
} // namespace

QString LinuxStandardFolders::home() const { return writable(QStandardPaths::HomeLocation); }
QString LinuxStandardFolders::documents() const { return writable(QStandardPaths::DocumentsLocation); }
QString LinuxStandardFolders::pictures() const { return writable(QStandardPaths::PicturesLocation); }
QString LinuxStandardFolders::videos() const { return writable(QStandardPaths::MoviesLocation); }
QString LinuxStandardFolders::music() const { return writable(QStandardPaths::MusicLocation); }
QString LinuxStandardFolders::appSupport() const { return writable(QStandardPaths::AppDataLocation); }
// Qt's temporary folder, which on Unix follows TMPDIR and otherwise is /tmp.
QString LinuxStandardFolders::temp() const { return QDir::cleanPath(QDir::tempPath()); }

} // namespace gavrello
