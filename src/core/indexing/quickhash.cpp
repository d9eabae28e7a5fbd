/*
 * Computes a cheap fingerprint of a file from at most two 64 KiB blocks plus its size.
 * readQuickHashInput gathers the bytes: the whole file when it is small, the head and tail when it
 * is larger. quickHashOf appends the decimal size, takes SHA-256 and keeps the first 10 bytes as
 * 20 hex digits. A failed open, read or digest throws ReadError.
 */
#include "indexing/quickhash.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace gavrello {

namespace {

constexpr qint64 kBlockBytes = 64 * 1024;
constexpr qint64 kWholeFileLimit = kQuickHashWholeFileLimit;
static_assert(kWholeFileLimit == 2 * kBlockBytes);
constexpr int kHexDigits = 20;

class OpenFile {
public:
    // A failed open throws from the constructor, so readAt never runs without a descriptor.
    explicit OpenFile(const QString& path)
        : m_path(path)
        , m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            fail();
    }
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Up to `length` bytes from `offset`; fewer only at the end of the file.
    qint64 readAt(char* buffer, qint64 length, qint64 offset)
    {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, buffer + done, size_t(length - done), off_t(offset + done));
            // An interrupted read is retried. Any other error throws with the path and the system
            // message.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail();
            if (n == 0)
                break;
            done += n;
        }
        return done;
    }

private:
    [[noreturn]] void fail() const
    {
        throw ReadError(QStringLiteral("lettura di %1 non riuscita: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    }

    QString m_path;
    int m_fd;
};

} // namespace

QByteArray readQuickHashInput(const QString& path, qint64 size)
{
    // At most two blocks are read, whatever the file is now: a file that changed since its
    // size was read is hashed from what those reads find.
    QByteArray input(std::clamp<qint64>(size, 0, kWholeFileLimit), Qt::Uninitialized);
    qint64 length = 0;
    OpenFile file(path);
    // Example: size 200,000 reads 65,536 bytes at 0 and 65,536 at 134,464, which is the last
    // block; the middle of the file is never hashed.
    if (size > kWholeFileLimit) {
        length = file.readAt(input.data(), kBlockBytes, 0);
        length += file.readAt(input.data() + length, kBlockBytes, size - kBlockBytes);
    } else {
        length = file.readAt(input.data(), input.size(), 0);
    }
    // A file that is now shorter than `size` yields fewer bytes, and the buffer is cut to what was
    // actually read.
    input.truncate(length);
    return input;
}

QString quickHashOf(QByteArray input, qint64 size)
{
    // The size is appended so that files with the same head and tail but different lengths hash
    // differently.
    input.append(QByteArray::number(size));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(input.constData(), size_t(input.size()), digest, &digestLength, EVP_sha256(), nullptr) != 1)
        throw ReadError(QStringLiteral("SHA-256 non disponibile"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), kHexDigits / 2).toHex());
}

QString quickHash(const QString& path, qint64 size)
{
    return quickHashOf(readQuickHashInput(path, size), size);
}

} // namespace gavrello
