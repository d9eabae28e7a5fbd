#include "indexing/indexingpool.h"

#include <QThreadPool>

namespace gavrello {

namespace {
// Four files in flight per scan, plus the listing one chunk ahead.
constexpr int kThreads = 5;

QThreadPool* makePool()
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(kThreads);
    return pool;
}
} // namespace

QThreadPool& indexingPool()
{
    // Never destroyed: pending work may still hold it while the process exits.
    static QThreadPool* const pool = makePool();
    return *pool;
}

} // namespace gavrello
