#include "util/largebuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace gavrello {

namespace {

// Advice only: where huge pages are off or the range is too small, nothing changes.
void adviseHugePages(char* begin, qsizetype length)
{
    static const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = (std::uintptr_t(begin) + pageSize - 1) & ~(pageSize - 1);
    const auto last = (std::uintptr_t(begin) + std::uintptr_t(length)) & ~(pageSize - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

QByteArray largeBuffer(qsizetype size)
{
    QByteArray bytes;
    reserveLarge(bytes, size);
    bytes.resize(size);
    return bytes;
}

void reserveLarge(QByteArray& bytes, qsizetype capacity)
{
    bytes.reserve(capacity);
    adviseHugePages(bytes.data(), bytes.capacity());
}

} // namespace gavrello
