/*
 * Copies one file onto a backup drive without ever replacing what is already there, and flushes
 * the drive's filesystem. copyNoReplace opens the source and writes its bytes into a mkostemp file
 * in the destination's folder through copyContent, which uses copy_file_range and falls back to
 * copyWithReadWrite. It then copies the mode bits and times, closes the file explicitly and
 * renames it with RENAME_NOREPLACE, or checks first and then renames where that flag is refused.
 * Every failure goes through fail, which throws Error with errno's text. The catch block unlinks
 * the temporary before rethrowing, and FileDescriptor closes any descriptor still open on each
 * exit path.
 */
#include "safety/filecopy.h"

#include "util/error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gavrello {

namespace {

// The fallback copy moves 1 MiB per read; the buffer is allocated once per copyWithReadWrite call.
constexpr size_t kBufferSize = 1 << 20;
// copy_file_range moves at most this much per call.
constexpr size_t kRangeChunk = size_t(1) << 30;

// Owns one descriptor, where -1 means none and the destructor skips it; copying is deleted so a
// descriptor is never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now, so that a failing close (a full or vanished drive) is seen.
    bool close()
    {
        const int fd = m_fd;
        // The descriptor is cleared before closing, so the destructor never closes the same number
        // again, even when this close fails.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Callers call this straight after the failing system call, because the message reads errno.
[[noreturn]] void fail(const QString& what, const QString& path)
{
    throw Error(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

void copyWithReadWrite(int from, int to, const QString& source)
{
    std::vector<char> buffer(kBufferSize);
    for (;;) {
        // An interrupted read is retried, and 0 means end of file.
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(QStringLiteral("lettura non riuscita"), source);
        if (got == 0)
            return;
        // A write may take fewer bytes than asked, so the loop advances written until the whole
        // chunk is out; an interrupted write retries from the same offset.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.data() + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                fail(QStringLiteral("scrittura non riuscita"), source);
            written += put;
        }
    }
}

// In the kernel where the filesystems allow it; else through a buffer.
void copyContent(int from, int to, const QString& source)
{
    for (;;) {
        // Null offsets use and advance both descriptors' own file positions, so each call
        // continues where the last stopped; 0 means the source is exhausted.
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, kRangeChunk, 0);
        if (moved == 0)
            return;
        if (moved > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These errors mean the kernel or the filesystems refuse this kind of copy (EXDEV: across
        // filesystems). Both positions return to 0 and the destination is truncated, so bytes
        // moved by earlier successful calls are not written twice.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
            // Nothing was written yet by a refused first call; a later refusal starts over.
            if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0 || ::ftruncate(to, 0) < 0)
                fail(QStringLiteral("copia non riuscita"), source);
            copyWithReadWrite(from, to, source);
            return;
        }
        // Any other error, such as a full drive, ends the copy.
        fail(QStringLiteral("copia non riuscita"), source);
    }
}

// lstat does not follow symlinks, so even a dangling symlink at the destination counts as present.
bool pathExists(const QByteArray& path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace

FileCopy::Result FileCopy::copyNoReplace(const QString& source, const QString& destination)
{
    const QByteArray target = QFile::encodeName(destination);
    // This early check only spares needless copying; the rename below is what refuses a file that
    // appears meanwhile.
    if (pathExists(target))
        return Result::DestinationExists;

    const FileDescriptor from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0)
        fail(QStringLiteral("impossibile aprire"), source);
    struct stat sourceInfo;
    if (::fstat(from.get(), &sourceInfo) != 0)
        fail(QStringLiteral("impossibile leggere"), source);

    const qsizetype slash = target.lastIndexOf('/');
    // The temporary sits in the destination's own folder, so the final rename stays within one
    // filesystem. With no slash, slash is -1 and left(0) leaves a bare name in the working
    // directory. mkostemp overwrites the six X characters in place, which is why temporary is a
    // modifiable copy.
    QByteArray temporary = target.left(slash + 1) + ".gavrello-copia-XXXXXX";
    FileDescriptor to(::mkostemp(temporary.data(), O_CLOEXEC));
    if (to.get() < 0)
        fail(QStringLiteral("impossibile creare un file in"), QFile::decodeName(target.left(slash)));
    try {
        copyContent(from.get(), to.get(), source);
        // Filesystems without owners or modes (vfat, exFAT) refuse this; the copy stands.
        ::fchmod(to.get(), sourceInfo.st_mode & 0777);
        // times[0] is the access time, times[1] the modification time; a failing futimens is
        // ignored like fchmod.
        const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
        ::futimens(to.get(), times);
        // Closing before the rename lets a write error reported only at close stop the copy before
        // the file takes its name.
        if (!to.close())
            fail(QStringLiteral("scrittura non riuscita"), destination);
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return Result::Copied;
        // Another file took the name after the first check, so the temporary is removed and
        // nothing is replaced.
        if (errno == EEXIST) {
            ::unlink(temporary.constData());
            return Result::DestinationExists;
        }
        // Only EINVAL and ENOSYS, meaning the flag is unsupported, lead to the fallback; any other
        // error is fatal.
        if (errno != EINVAL && errno != ENOSYS)
            fail(QStringLiteral("impossibile rinominare in"), destination);
        // A filesystem that cannot refuse to replace: look first.
        if (pathExists(target)) {
            ::unlink(temporary.constData());
            return Result::DestinationExists;
        }
        if (::rename(temporary.constData(), target.constData()) != 0)
            fail(QStringLiteral("impossibile rinominare in"), destination);
        return Result::Copied;
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
}

void FileCopy::syncFilesystem(const QString& folder)
{
    // syncfs flushes the whole filesystem holding the folder, not only this process's files;
    // O_DIRECTORY makes the open fail when folder is not a directory.
    const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0)
        fail(QStringLiteral("impossibile scrivere sul disco"), folder);
}

} // namespace gavrello
