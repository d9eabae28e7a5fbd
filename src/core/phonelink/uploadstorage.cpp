/*
 * Writes received files to disk under a temporary name first, then renames them without replacing
 * anything. storeWhole writes all the bytes into a fresh, randomly named file beside the target.
 * writeChunk fills one shared temporary file at each chunk's offset, and completeChunked trims
 * that file to its size. Both paths end in place, which takes the target name or the first free
 * numbered one, and drops the incoming copy when a file with equal content already holds a name.
 * Every failure throws Error carrying the path and the system's reason.
 */
#include "phonelink/uploadstorage.h"

#include "indexing/quickhash.h"
#include "phonelink/uploaddestination.h"
#include "util/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace gavrello {

namespace {

// "photo (1).jpg" … beyond this many namesakes something is wrong.
constexpr int kMaxNumberedNames = 9999;

// Every failure message reads as the action, then the path, then the reason, e.g. "impossibile
// aprire /x/a.jpg.tmp: Permission denied".
[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason)
{
    throw Error(QStringLiteral("%1 %2: %3").arg(what, path, reason));
}

void makeFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath creates every missing parent folder, and a folder that already exists counts as
    // success.
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("impossibile creare la cartella"), folder, QString::fromLocal8Bit(std::strerror(errno)));
}

// The capture time as the file's modification time; a failure costs only the date.
void setModified(QFile& file, qint64 createdAt)
{
    if (createdAt > 0)
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(createdAt), QFileDevice::FileModificationTime);
}

// Renames without replacing what is there; false (errno EEXIST) when `to` exists.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the existence check and the rename a single step, so two uploads
    // racing for the same name cannot overwrite each other.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EEXIST, and every error other than the two that mean the flag is unsupported, goes back to
    // the caller through errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A filesystem without the flag: a hard link refuses an existing name just the same.
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

bool sameContent(const QString& existing, const QString& incoming)
{
    const QFileInfo a(existing);
    const QFileInfo b(incoming);
    // A missing or non-regular existing entry, or any difference in size, settles the answer
    // without reading either file.
    if (!a.isFile() || a.size() != b.size())
        return false;
    try {
        return quickHash(existing, a.size()) == quickHash(incoming, b.size());
    } catch (const ReadError&) {
        return false;
    }
}

void write(QFile& file, const QByteArray& bytes)
{
    // A short write counts as a failure just like an error does, and flush pushes Qt's buffer out
    // so write errors show up here rather than later.
    if (file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("scrittura non riuscita di"), file.fileName(), file.errorString());
}

// Removes the file when the work on it fails before it is handed over.
class RemoveUnlessKept {
public:
    explicit RemoveUnlessKept(QString path) : m_path(std::move(path)) {}
    ~RemoveUnlessKept()
    {
        if (!m_kept)
            QFile::remove(m_path);
    }
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

} // namespace

QString UploadStorage::storeWhole(const QString& target, const QByteArray& bytes, qint64 createdAt)
{
    makeFolderOf(target);
    QFile file;
    // Up to ten random names are tried (attempts 0 to 9). A name is the target plus eight
    // zero-padded hex digits, e.g. "photo.jpg.0a1b2c3d.tmp".
    for (int attempt = 0; !file.isOpen(); ++attempt) {
        file.setFileName(QStringLiteral("%1.%2.tmp").arg(target).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                                                  QLatin1Char('0')));
        // NewOnly refuses a name already on disk. Only such a collision earns another try; any
        // other open failure throws at once.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && (attempt > 8 || !file.exists()))
            fail(QStringLiteral("impossibile creare"), file.fileName(), file.errorString());
    }
    // From here until keep, a throw from write or place deletes the temporary file. After place,
    // the file has either been renamed or already removed.
    RemoveUnlessKept cleanup(file.fileName());
    write(file, bytes);
    setModified(file, createdAt);
    file.close();
    const QString stored = place(file.fileName(), target);
    cleanup.keep();
    return stored;
}

void UploadStorage::writeChunk(const QString& temporary, qint64 size, qint64 offset, const QByteArray& bytes)
{
    // A chunked upload needs its total size up front to lay out the file, so 0 or a negative size
    // is rejected.
    if (size <= 0)
        throw Error(QStringLiteral("dimensione mancante per un invio a blocchi"));
    // Example: a 40 MB file sent in 16 MB chunks. The chunk at offset 32 MB may carry at most 8
    // MB; 16 MB would end at 48 MB and throw.
    if (offset + bytes.size() > size)
        throw Error(QStringLiteral("il blocco (%1 byte da %2) esce dai %3 byte del file")
                        .arg(bytes.size())
                        .arg(offset)
                        .arg(size));
    makeFolderOf(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::ReadWrite)) // creates it, never truncates: other chunks may be in it
        fail(QStringLiteral("impossibile aprire"), temporary, file.errorString());
    // Only ever grown, so a chunk written meanwhile by another connection stays.
    if (file.size() < size && !file.resize(size))
        fail(QStringLiteral("impossibile preparare"), temporary, file.errorString());
    // The file already has its full length, so chunks arriving in any order land in their own
    // slots.
    if (!file.seek(offset))
        fail(QStringLiteral("impossibile posizionarsi in"), temporary, file.errorString());
    write(file, bytes);
}

QString UploadStorage::completeChunked(const QString& temporary, const QString& target, qint64 size, qint64 createdAt)
{
    QFile file(temporary);
    // ExistingOnly makes a missing temporary file (no chunk was ever written) an error instead of
    // creating an empty new file.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        fail(QStringLiteral("impossibile aprire"), temporary, file.errorString());
    if (!file.resize(size))
        fail(QStringLiteral("impossibile completare"), temporary, file.errorString());
    setModified(file, createdAt);
    file.close();
    return place(temporary, target);
}

QString UploadStorage::place(const QString& temporary, const QString& target)
{
    // Tries the target itself, then numbered names 1 to 9999 in order. Each try is a no-replace
    // rename, so the first name that is free at that instant wins.
    for (int number = 0; number <= kMaxNumberedNames; ++number) {
        const QString candidate = number == 0 ? target : UploadDestination::numberedPath(target, number);
        if (renameNoReplace(temporary, candidate))
            return candidate;
        // Any error other than an existing name, such as a permission error, stops the search.
        if (errno != EEXIST)
            fail(QStringLiteral("impossibile dare il nome"), candidate, QString::fromLocal8Bit(std::strerror(errno)));
        // The same content already there (sent before): keep that one.
        if (sameContent(candidate, temporary)) {
            // The incoming copy is discarded and the caller gets the existing file's path, so
            // sending a file again does not create "photo (1).jpg".
            QFile::remove(temporary);
            return candidate;
        }
    }
    // Reached only when all 10,000 names are held by files with different content.
    fail(QStringLiteral("nessun nome libero per"), target, QStringLiteral("troppi file omonimi"));
}

} // namespace gavrello
