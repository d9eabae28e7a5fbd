#include "util/largebuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace gavrello {

namespace {

// The usual huge page. A smaller buffer gains nothing, and advising it would only split the
// heap's mappings.
constexpr qsizetype kHugePageBytes = 2 * 1024 * 1024;

// Advice only: where huge pages are off, nothing changes.
void adviseHugePages(char* begin, qsizetype length)
{
    if (length < kHugePageBytes)
        return;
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
